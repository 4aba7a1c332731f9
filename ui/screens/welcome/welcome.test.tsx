import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ScanRoot, SuggestedFolder } from '../../core';
import { fakeBridge } from '../../core/testing';
import { renderInIndex } from '../files/testing';

const HOME = '/home/u';
const folder = (name: string): SuggestedFolder => ({ path: `${HOME}/${name}`, name });

// The gate with the Welcome flow over a fake backend that adds roots as asked,
// failing for the paths in `failing`.
async function openFlow(suggestions: SuggestedFolder[], failing: string[] = []) {
  let roots: ScanRoot[] = [];
  const added: string[] = [];
  const bridge = fakeBridge('main', (command, args) => {
    const { path } = args as { path?: string };
    switch (command) {
      case 'suggested_folders':
        return suggestions;
      case 'list_scan_roots':
        return roots;
      case 'dashboard_stats':
        return { folder_count: roots.length, file_count: 0, latest_indexed_at: null, total_size_bytes: 0 };
      case 'add_scan_root':
        if (failing.includes(path!)) throw new Error(`Could not read folder: ${path}`);
        added.push(path!);
        roots = [{ id: roots.length + 1, path: path!, added_at: 1 }, ...roots];
        return roots;
      case 'recent_files':
      case 'files_by_paths':
        // Home's lists, shown once the flow hands over to the shell.
        return [];
      default:
        return null;
    }
  });
  const { loaded, toasts } = await renderInIndex(
    bridge,
    () => import('../shell/MainApp'),
    ({ MainApp }) => <MainApp />,
  );
  await screen.findByRole('heading', { name: 'Set up Pindor' });
  await act(async () => {});
  return { added, toasts, getPrefs: loaded.getPrefs };
}

const startButton = () => screen.getByRole('button', { name: /^(Start with|Choose at least)/ }) as HTMLButtonElement;

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('welcome flow', () => {
  it.each([
    { names: [], ticked: [], label: 'Choose at least one folder', disabled: true },
    { names: ['Documents'], ticked: ['Documents'], label: 'Start with 1 folder', disabled: false },
    { names: ['Pictures'], ticked: [], label: 'Choose at least one folder', disabled: true },
    {
      names: ['Documents', 'Desktop', 'Downloads', 'Pictures'],
      ticked: ['Documents', 'Desktop', 'Downloads'],
      label: 'Start with 3 folders',
      disabled: false,
    },
  ])('offers $names: ticks $ticked, button "$label"', async ({ names, ticked, label, disabled }) => {
    await openFlow(names.map(folder));
    const boxes = screen.queryAllByRole('checkbox');
    expect(boxes.map((box) => box.getAttribute('aria-checked') === 'true')).toEqual(
      names.map((name) => ticked.includes(name)),
    );
    expect(startButton().textContent).toBe(label);
    expect(startButton().disabled).toBe(disabled);
  });

  it('adds in the order of ticking, then records the flow as done', async () => {
    const { added, getPrefs } = await openFlow(['Documents', 'Desktop', 'Pictures'].map(folder));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Documents' }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Pictures' }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Documents' }));
    expect(startButton().textContent).toBe('Start with 3 folders');
    fireEvent.click(startButton());
    await vi.waitFor(() => expect(getPrefs().onboarded).toBe(true));
    expect(added).toEqual([`${HOME}/Desktop`, `${HOME}/Pictures`, `${HOME}/Documents`]);
    expect(screen.getByRole('complementary', { name: 'Main' })).toBeTruthy();
  });

  it('a failure on the first folder keeps the flow with its button usable again', async () => {
    const { added, toasts, getPrefs } = await openFlow(['Documents', 'Desktop'].map(folder), [`${HOME}/Documents`]);
    fireEvent.click(startButton());
    await vi.waitFor(() => expect(toasts).toHaveBeenCalled());
    expect(toasts.mock.calls[0][0]).toEqual({
      title: "Setup didn't finish",
      description: `Could not read folder: ${HOME}/Documents`,
      tone: 'danger',
    });
    expect(added).toEqual([]);
    await vi.waitFor(() => expect(startButton().disabled).toBe(false));
    expect(getPrefs().onboarded).toBe(false);
  });

  it('a failure on a later folder shows its toast over the shell and leaves onboarded false', async () => {
    const { added, toasts, getPrefs } = await openFlow(['Documents', 'Desktop'].map(folder), [`${HOME}/Desktop`]);
    fireEvent.click(startButton());
    await vi.waitFor(() => expect(toasts).toHaveBeenCalled());
    expect(toasts.mock.calls.map(([options]) => options?.title)).toEqual(["Setup didn't finish"]);
    expect(added).toEqual([`${HOME}/Documents`]);
    expect(screen.getByRole('complementary', { name: 'Main' })).toBeTruthy();
    expect(getPrefs().onboarded).toBe(false);
  });

  it('in a dark system the mode button shows "Light mode" and stores light', async () => {
    vi.stubGlobal('matchMedia', (query: string) => ({
      matches: query === '(prefers-color-scheme: dark)',
      media: query,
      addEventListener() {},
      removeEventListener() {},
      addListener() {},
      removeListener() {},
    }));
    await openFlow([folder('Documents')]);
    fireEvent.click(screen.getByRole('button', { name: 'Light mode' }));
    expect(localStorage.getItem('mrv-mode')).toBe('light');
    expect(screen.getByRole('button', { name: 'Dark mode' })).toBeTruthy();
  });
});
