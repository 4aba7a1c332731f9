import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, loadFresh, type FakeBridge } from '../../core/testing';

const root = (id: number) => ({ id, path: `/home/u/folder${id}`, added_at: id });
const STATUS_IDLE = { indexing: false, checked_files: 0, current_folder: null, last_completed_at: null, errors: [] };

function backend(roots: unknown[], status: unknown = STATUS_IDLE, file_count = 1) {
  return (command: string) => {
    switch (command) {
      case 'list_scan_roots':
        return roots;
      case 'dashboard_stats':
        return { folder_count: roots.length, file_count, latest_indexed_at: null, total_size_bytes: 0 };
      case 'index_status':
        return status;
      default:
        return [];
    }
  };
}

async function loadApp(bridge: FakeBridge) {
  return loadFresh(
    async () => {
      await import('../../core/events');
      return { ...(await import('./App')), ...(await import('../../core')), ...(await import('./navigation')) };
    },
    { bridge },
  );
}

async function flush() {
  for (let i = 0; i < 5; i += 1) await act(() => vi.advanceTimersByTimeAsync(0));
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('gate', () => {
  it.each([
    { onboarded: false, roots: 0, shows: 'welcome' },
    { onboarded: false, roots: 1, shows: 'shell' },
    { onboarded: true, roots: 0, shows: 'shell' },
    { onboarded: true, roots: 2, shows: 'shell' },
  ])('onboarded $onboarded with $roots roots shows the $shows', async ({ onboarded, roots, shows }) => {
    window.localStorage.setItem('pindor-prefs-v1', JSON.stringify({ onboarded }));
    const bridge = fakeBridge('main', backend(Array.from({ length: roots }, (_, i) => root(i + 1))));
    const { App } = await loadApp(bridge);
    render(<App />);
    expect(screen.getByRole('status', { name: 'Opening Pindor' })).toBeTruthy();
    await flush();
    expect(screen.queryByRole('status', { name: 'Opening Pindor' })).toBeNull();
    expect(!!screen.queryByRole('heading', { name: 'Set up Pindor' })).toBe(shows === 'welcome');
    expect(!!screen.queryByRole('complementary', { name: 'Main' })).toBe(shows === 'shell');
  });

  it('switches to the shell as soon as the first root reaches setRoots', async () => {
    const bridge = fakeBridge('main', backend([]));
    const { App, useIndex } = await loadApp(bridge);
    let setRoots: ((roots: never[]) => void) | undefined;
    // Reach the context from a sibling.
    const { IndexProvider } = await import('../../core');
    const { MainApp } = await import('./MainApp');
    function Grab() {
      setRoots = useIndex().setRoots as never;
      return null;
    }
    render(
      <IndexProvider>
        <Grab />
        <MainApp />
      </IndexProvider>,
    );
    void App;
    await flush();
    expect(screen.getByRole('heading', { name: 'Set up Pindor' })).toBeTruthy();
    act(() => setRoots!([root(1)] as never[]));
    expect(screen.getByRole('complementary', { name: 'Main' })).toBeTruthy();
  });

  it('the quick window shows the quick view alone and asks for no roots, totals or status', async () => {
    const bridge = fakeBridge('quick', backend([root(1)]));
    const { App } = await loadApp(bridge);
    render(<App />);
    await flush();
    expect(screen.getByRole('textbox', { name: 'Search your files' })).toBeTruthy();
    expect(screen.queryByRole('status', { name: 'Opening Pindor' })).toBeNull();
    const sent = bridge.invoke.mock.calls.map(([command]) => command);
    expect(sent).toEqual(['recent_files']);
    expect(bridge.listen).not.toHaveBeenCalled();
  });
});

async function shell(options: { roots?: unknown[]; status?: unknown; files?: number; platform?: string } = {}) {
  window.localStorage.setItem('pindor-prefs-v1', JSON.stringify({ onboarded: true }));
  if (options.platform) vi.spyOn(navigator, 'platform', 'get').mockReturnValue(options.platform);
  const bridge = fakeBridge('main', backend(options.roots ?? [root(1)], options.status, options.files));
  const loaded = await loadApp(bridge);
  const view = render(<loaded.App />);
  await flush();
  return { ...loaded, bridge, view };
}

// The top bar's field; the pages have search fields of their own.
const topField = () => document.querySelector<HTMLInputElement>('.ws-search input');
const navButton = (name: string) =>
  within(screen.getByRole('complementary', { name: 'Main' })).getByRole('button', { name });

describe('shell', () => {
  it('lists the first six roots, newest first, then "Add a folder"; a root opens Search with its folder', async () => {
    const roots = Array.from({ length: 7 }, (_, i) => root(7 - i));
    await shell({ roots });
    const side = screen.getByRole('complementary', { name: 'Main' });
    const folders = [...side.querySelectorAll('.ws-folder')].map((button) => button.textContent);
    expect(folders).toEqual(['folder7', 'folder6', 'folder5', 'folder4', 'folder3', 'folder2', 'Add a folder']);
    fireEvent.click(screen.getByTitle('/home/u/folder7'));
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Search');
    expect(topField()).toBeNull();
  });

  it.each([
    { status: STATUS_IDLE, files: 1, bold: '1 files', line: 'Up to date · on this computer', spinner: false },
    {
      status: { ...STATUS_IDLE, indexing: true, checked_files: 12408 },
      files: 18432,
      bold: '18,432 files',
      line: 'Indexing… 12,408 checked',
      spinner: true,
    },
    { status: null, files: 0, bold: '0 files', line: 'Up to date · on this computer', spinner: false },
  ])('status line: $line', async ({ status, files, bold, line, spinner }) => {
    vi.spyOn(navigator, 'languages', 'get').mockReturnValue(['en-US']);
    const bridge = fakeBridge('main', (command) => {
      if (command === 'index_status' && status === null) throw new Error('no status');
      return backend([root(1)], status, files)(command);
    });
    window.localStorage.setItem('pindor-prefs-v1', JSON.stringify({ onboarded: true }));
    const { App } = await loadApp(bridge);
    render(<App />);
    await flush();
    const text = document.querySelector('.ws-user-text')!;
    expect(text.querySelector('strong')!.textContent).toBe(bold);
    expect(text.querySelector('.muted')!.textContent).toBe(line);
    expect(!!screen.queryByRole('status', { name: 'Indexing' })).toBe(spinner);
  });

  it.each([
    { platform: 'MacIntel', hint: '⌘K' },
    { platform: 'Linux x86_64', hint: 'Ctrl K' },
  ])('the search hint on $platform reads $hint', async ({ platform, hint }) => {
    await shell({ platform });
    expect(document.querySelector('.ws-search kbd')!.textContent).toBe(hint);
  });

  it.each(['ctrlKey', 'metaKey'])('%s+K focuses the top field, on Search the page field', async (modifier) => {
    await shell();
    const press = fireEvent.keyDown(window, { key: 'K', [modifier]: true });
    expect(press).toBe(false); // default prevented
    expect(document.activeElement).toBe(topField());
    fireEvent.click(navButton('Search'));
    await flush();
    (document.activeElement as HTMLElement | null)?.blur();
    fireEvent.keyDown(window, { key: 'k', [modifier]: true });
    expect(document.activeElement).toBe(document.getElementById('search-query'));
  });

  it('hands the Search page a new intent for each request, even with equal criteria', async () => {
    const intents: unknown[] = [];
    vi.doMock('../search/SearchPage', () => ({
      SearchPage: ({ intent }: { intent?: unknown }) => {
        intents.push(intent);
        return null;
      },
    }));
    await shell();
    const field = topField()!;
    fireEvent.change(field, { target: { value: 'budget' } });
    fireEvent.submit(field.closest('form')!);
    // The top field is gone on Search; a sidebar root asks again with equal criteria twice.
    fireEvent.click(screen.getByTitle('/home/u/folder1'));
    fireEvent.click(screen.getByTitle('/home/u/folder1'));
    vi.doUnmock('../search/SearchPage');
    const distinct = intents.filter((intent, index) => intent !== intents[index - 1]) as Array<{
      query?: string;
      folder?: string;
      nonce: number;
    }>;
    expect(distinct.map(({ query, folder }) => ({ query, folder }))).toEqual([
      { query: 'budget', folder: undefined },
      { query: undefined, folder: '/home/u/folder1' },
      { query: undefined, folder: '/home/u/folder1' },
    ]);
    expect(new Set(distinct.map((intent) => intent.nonce)).size).toBe(3);
    // Going back to Search through the sidebar hands over the last intent again.
    fireEvent.click(navButton('Home'));
    expect(topField()!.value).toBe('');
    fireEvent.click(navButton('Search'));
    expect(intents[intents.length - 1]).toBe(distinct[2]);
  });

  it.each([
    { mode: 'light', systemDark: true, label: 'Dark mode', stores: 'dark' },
    { mode: 'dark', systemDark: false, label: 'Light mode', stores: 'light' },
    { mode: 'system', systemDark: true, label: 'Light mode', stores: 'light' },
    { mode: 'system', systemDark: false, label: 'Dark mode', stores: 'dark' },
  ])(
    'in $mode mode (system dark: $systemDark) the toggle reads $label',
    async ({ mode, systemDark, label, stores }) => {
      window.localStorage.setItem('mrv-mode', mode);
      vi.stubGlobal('matchMedia', (query: string) => ({ matches: systemDark && query.includes('dark'), media: query }));
      await shell();
      fireEvent.click(screen.getByRole('button', { name: label }));
      expect(window.localStorage.getItem('mrv-mode')).toBe(stores);
      expect(document.documentElement.dataset.mode).toBe(stores);
    },
  );

  it('runs the quiet update check once after 5 s, never once the shell is gone', async () => {
    const check = vi.fn(async () => {});
    vi.doMock('../settings/updates', () => ({ quietUpdateCheck: check }));
    const first = await shell();
    await act(() => vi.advanceTimersByTimeAsync(4999));
    expect(check).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(check).toHaveBeenCalledTimes(1);
    first.view.unmount();

    check.mockClear();
    const second = await shell();
    second.view.unmount();
    await vi.advanceTimersByTimeAsync(6000);
    expect(check).not.toHaveBeenCalled();
    vi.doUnmock('../settings/updates');
  });

  it('the menu button opens the off-canvas sidebar and the scrim closes it', async () => {
    await shell();
    const frame = document.querySelector('.ws')!;
    fireEvent.click(screen.getByRole('button', { name: 'Open menu' }));
    expect(frame.classList.contains('menu-open')).toBe(true);
    fireEvent.click(document.querySelector('.ws-scrim')!);
    expect(frame.classList.contains('menu-open')).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'Collapse sidebar' }));
    expect(frame.classList.contains('collapsed')).toBe(true);
    expect(screen.getByRole('button', { name: 'Expand sidebar' })).toBeTruthy();
  });
});

describe('one unexpected value blanks the whole window', () => {
  it('a page that throws while drawing shows the error state in its place; "Try again" reads again and draws it anew', async () => {
    const { PageBoundary } = await import('./PageBoundary');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    let broken = true;
    const onRetry = vi.fn(async () => {
      broken = false;
    });
    function Page() {
      if (broken) throw new TypeError("Cannot read properties of null (reading 'slice')");
      return <p>drawn</p>;
    }
    render(
      <div>
        <nav>sidebar</nav>
        <PageBoundary onRetry={onRetry}>
          <Page />
        </PageBoundary>
      </div>,
    );
    expect(screen.getByText("This page couldn't be shown")).toBeTruthy();
    expect(screen.getByText('sidebar')).toBeTruthy();
    expect(warn).toHaveBeenCalledWith('A page could not be drawn', expect.any(TypeError), expect.any(String));
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await flush();
    expect(onRetry).toHaveBeenCalledTimes(1);
    expect(screen.getByText('drawn')).toBeTruthy();
    expect(screen.queryByText("This page couldn't be shown")).toBeNull();
    warn.mockRestore();
    quiet.mockRestore();
  });

  it('the sidebar stays when the totals come back as null, and Home shows the error state', async () => {
    window.localStorage.setItem('pindor-prefs-v1', JSON.stringify({ onboarded: true }));
    const roots = [root(1)];
    const answer = backend(roots);
    const bridge = fakeBridge('main', (command: string) => (command === 'dashboard_stats' ? null : answer(command)));
    const { App } = await loadApp(bridge);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<App />);
    await flush();
    expect(screen.getByRole('complementary', { name: 'Main' })).toBeTruthy();
    expect(screen.getByText('0 files')).toBeTruthy();
    expect(screen.getByText("This page couldn't be shown")).toBeTruthy();
    warn.mockRestore();
    quiet.mockRestore();
  });
});
