import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { held } from '../../core/testing';
import type { OrganizationAction } from '../../core';
import { flush, mountPage, toastsShown, type MountOptions, pageTestClock } from '../files/testing';

const CREATED = new Date(2026, 2, 2, 9, 5).getTime() / 1000;
const moved = (n: number, folder = '/home/u/Documents/Hillside') =>
  Array.from({ length: n }, (_, i) => ({
    original_path: `/home/u/Downloads/f${i}.pdf`,
    new_path: `${folder}/f${i}.pdf`,
  }));
const entry = (change: Partial<OrganizationAction> = {}): OrganizationAction => ({
  id: 1,
  action_type: 'move',
  title: 'Move 2 estimates',
  remark: null,
  created_at: CREATED,
  reverted_at: null,
  files: moved(2),
  ...change,
});

const mount = (options: MountOptions = {}) => mountPage((mods) => <mods.HistoryPage />, options);
const lines = () =>
  [...document.querySelectorAll('.history-item .history-text > .muted')].map((node) => node.textContent);
const undoButton = () => screen.getByRole('button', { name: 'Undo' });

pageTestClock();

describe('entries', () => {
  it.each([
    {
      name: 'one file, with remark',
      entry: entry({ files: moved(1), remark: 'Exact duplicates' }),
      lines: ['Mar 2, 2026, 9:05 AM · 1 file · to Hillside', 'Exact duplicates'],
    },
    {
      name: 'several files, without remark',
      entry: entry({ files: moved(3) }),
      lines: ['Mar 2, 2026, 9:05 AM · 3 files · to Hillside'],
    },
    {
      name: 'no files, blank remark',
      entry: entry({ files: [], remark: '' }),
      lines: ['Mar 2, 2026, 9:05 AM · 0 files'],
    },
    {
      name: 'a stash names its stash sub-folder',
      entry: entry({ files: moved(1, '/data/Pindor Stash/1772442300-Old versions') }),
      lines: ['Mar 2, 2026, 9:05 AM · 1 file · to 1772442300-Old versions'],
    },
  ])('$name', async ({ entry: listed, lines: expected }) => {
    await mount({ answer: (command) => (command === 'list_organization_actions' ? [listed] : []) });
    expect(screen.getByText(listed.title)).toBeTruthy();
    expect(lines()).toEqual(expected);
    expect(undoButton()).toBeTruthy();
  });

  it.each([
    { name: 'an empty journal', answer: () => [] },
    {
      name: 'a journal that cannot be read',
      answer: () => {
        throw new Error('no such table: organization_actions');
      },
    },
  ])('$name shows "No changes yet" without a toast', async ({ answer }) => {
    await mount({ answer });
    expect(screen.getByText('No changes yet')).toBeTruthy();
    expect(screen.getByText('When you accept a clean-up suggestion it shows up here.')).toBeTruthy();
    expect(toastsShown()).toEqual([]);
  });

  it('shows only the intro while the list loads', async () => {
    await mount({ answer: () => held().promise });
    expect(screen.getByRole('heading', { name: 'History' })).toBeTruthy();
    expect(screen.queryByText('No changes yet')).toBeNull();
    expect(document.querySelector('.history-item')).toBeNull();
  });
});

describe('undo', () => {
  function journal(revert: () => unknown) {
    return (command: string, args: Record<string, unknown>) => {
      if (command === 'list_organization_actions')
        return [entry({ files: moved(1) }), entry({ id: 2, title: 'Other' })];
      if (command === 'revert_organization_action') return revert();
      return args;
    };
  }

  it('success: the answer replaces the list, "Undone" shows, the totals are read again', async () => {
    const page = await mount({
      answer: journal(() => [entry({ files: moved(1), reverted_at: CREATED + 60 }), entry({ id: 2, title: 'Other' })]),
    });
    page.sent();
    fireEvent.click(screen.getAllByRole('button', { name: 'Undo' })[0]);
    await flush();
    expect(page.bridge.invoke.mock.calls.map(([command]) => command)).toEqual(
      expect.arrayContaining(['revert_organization_action', 'list_scan_roots', 'dashboard_stats']),
    );
    expect(screen.getByText('Undone', { selector: '.mrv-chip' })).toBeTruthy();
    expect(screen.getAllByRole('button', { name: 'Undo' })).toHaveLength(1);
    expect(toastsShown()).toEqual([
      { tone: 'success', title: 'Undone', description: '1 file is back where they were.' },
    ]);
  });

  it('a refusal keeps the entry and shows the backend text', async () => {
    await mount({
      answer: journal(() => {
        throw new Error('Cannot revert because the original path already exists: /home/u/Downloads/f0.pdf');
      }),
    });
    fireEvent.click(screen.getAllByRole('button', { name: 'Undo' })[0]);
    await flush();
    expect(screen.getAllByRole('button', { name: 'Undo' })).toHaveLength(2);
    expect(screen.queryByText('Undone', { selector: '.mrv-chip' })).toBeNull();
    expect(toastsShown()).toEqual([
      {
        tone: 'danger',
        title: "Couldn't undo that",
        description: 'Cannot revert because the original path already exists: /home/u/Downloads/f0.pdf',
      },
    ]);
  });

  it('a refresh failing after a successful undo is no failed undo', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    let undone = false;
    const page = await mount({
      answer: journal(() => {
        undone = true;
        return [entry({ id: 2, title: 'Other', files: moved(2), reverted_at: CREATED + 60 })];
      }),
    });
    // From now on the index context's re-read fails.
    const answer = page.bridge.invoke.getMockImplementation()! as (command: string, args: object) => Promise<unknown>;
    page.bridge.invoke.mockImplementation(async (command: string, args: object) => {
      if (undone && command === 'list_scan_roots') throw new Error('database is locked');
      return answer(command, args);
    });
    fireEvent.click(screen.getAllByRole('button', { name: 'Undo' })[1]);
    await flush();
    expect(toastsShown()).toEqual([
      { tone: 'success', title: 'Undone', description: '2 files are back where they were.' },
    ]);
    expect(screen.getByText('Undone', { selector: '.mrv-chip' })).toBeTruthy();
    expect(warn).toHaveBeenCalledWith('Could not read the index again after an undo', expect.any(Error));
  });

  it('the loading state follows the latest undo; whichever ends first clears it', async () => {
    const first = held<unknown>();
    const second = held<unknown>();
    const answers = [first, second];
    await mount({ answer: journal(() => answers.shift()!.promise) });
    const [a, b] = screen.getAllByRole('button', { name: 'Undo' });
    fireEvent.click(a);
    await flush();
    expect(a.getAttribute('aria-busy')).toBe('true');
    fireEvent.click(b);
    await flush();
    expect([a.getAttribute('aria-busy'), b.getAttribute('aria-busy')]).toEqual([null, 'true']);
    first.reject(new Error('This action has already been reverted.'));
    await flush();
    expect(b.getAttribute('aria-busy')).toBeNull();
  });
});
