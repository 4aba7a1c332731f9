import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CleanupSuggestion, SearchRequest } from './types';
import { fakeBridge, loadFresh, type FakeBridge } from './testing';

const loadCommands = (options?: Parameters<typeof loadFresh>[1]) =>
  loadFresh(async () => ({ ...(await import('./commands')), ...(await import('./shell')) }), options);
type Api = Awaited<ReturnType<typeof loadCommands>>;

afterEach(() => {
  delete window.__PINDOR__;
  window.history.replaceState(null, '', '/');
});

const request: SearchRequest = { keywords: 'invoice', extensions: ['pdf'], limit: 150 };
const suggestion = { id: 'rev-1', title: 'Stash', files: [] } as unknown as CleanupSuggestion;

// Every operation with the exact command name and argument object it sends.
const OPERATIONS: Array<[label: string, call: (api: Api) => Promise<unknown>, command: string, args: object]> = [
  ['listScanRoots()', (api) => api.listScanRoots(), 'list_scan_roots', {}],
  [
    'addScanRoot(path)',
    (api) => api.addScanRoot('/Users/a/Documents'),
    'add_scan_root',
    { path: '/Users/a/Documents' },
  ],
  ['removeScanRoot(id)', (api) => api.removeScanRoot(3), 'remove_scan_root', { id: 3 }],
  ['findDuplicates()', (api) => api.findDuplicates(), 'find_duplicates', { limit: 50 }],
  ['findDuplicates(60)', (api) => api.findDuplicates(60), 'find_duplicates', { limit: 60 }],
  ['getIndexStatus()', (api) => api.getIndexStatus(), 'index_status', {}],
  ['showMainWindow()', (api) => api.showMainWindow(), 'show_main_window', {}],
  ['hideQuickWindow()', (api) => api.hideQuickWindow(), 'hide_quick_window', {}],
  ['searchFolders(request)', (api) => api.searchFolders(request), 'search_folders', { request }],
  ['searchFiles(request)', (api) => api.searchFiles(request), 'search_files', { request }],
  [
    'interpretSearch(text)',
    (api) => api.interpretSearch('pdfs from last week'),
    'ai_interpret_search',
    { description: 'pdfs from last week' },
  ],
  ['recentFiles()', (api) => api.recentFiles(), 'recent_files', { limit: 80 }],
  ['recentFiles(8)', (api) => api.recentFiles(8), 'recent_files', { limit: 8 }],
  ['dashboardStats()', (api) => api.dashboardStats(), 'dashboard_stats', {}],
  ['cleanupSuggestions()', (api) => api.cleanupSuggestions(), 'cleanup_suggestions', { limit: 8 }],
  ['cleanupSuggestions(12)', (api) => api.cleanupSuggestions(12), 'cleanup_suggestions', { limit: 12 }],
  ['aiCleanupSuggestions()', (api) => api.aiCleanupSuggestions(), 'ai_cleanup_suggestions', { limit: 8 }],
  [
    'executeSuggestion(s, reason)',
    (api) => api.executeSuggestion(suggestion, 'old'),
    'execute_cleanup_suggestion',
    { suggestion, remark: 'old' },
  ],
  [
    'executeSuggestion(s, "")',
    (api) => api.executeSuggestion(suggestion, ''),
    'execute_cleanup_suggestion',
    { suggestion, remark: null },
  ],
  [
    'executeSuggestion(s)',
    (api) => api.executeSuggestion(suggestion),
    'execute_cleanup_suggestion',
    { suggestion, remark: null },
  ],
  ['listOrganizationActions()', (api) => api.listOrganizationActions(), 'list_organization_actions', {}],
  ['revertOrganizationAction(id)', (api) => api.revertOrganizationAction(4), 'revert_organization_action', { id: 4 }],
  ['revealFile(path)', (api) => api.revealFile('/a/b.pdf'), 'reveal_file', { path: '/a/b.pdf' }],
  ['openFile(path)', (api) => api.openFile('/a/b.pdf'), 'open_file', { path: '/a/b.pdf' }],
  ['suggestedFolders()', (api) => api.suggestedFolders(), 'suggested_folders', {}],
  ['filesByPaths(paths)', (api) => api.filesByPaths(['/a', '/b']), 'files_by_paths', { paths: ['/a', '/b'] }],
  ['mcpCommand()', (api) => api.mcpCommand(), 'mcp_command', {}],
  ['appVersion()', (api) => api.appVersion(), 'plugin:app|version', {}],
  [
    'openFolderDialog()',
    (api) => api.openFolderDialog(),
    'plugin:dialog|open',
    { options: { directory: true, multiple: false, title: 'Choose a folder for Pindor to search' } },
  ],
  ['updatesEnabled()', (api) => api.updatesEnabled(), 'updates_enabled', {}],
  ['checkForUpdate()', (api) => api.checkForUpdate(), 'plugin:updater|check', {}],
  [
    'downloadAndInstallUpdate(update)',
    (api) => api.downloadAndInstallUpdate({ rid: 3, version: '0.2.2' }),
    'plugin:updater|download_and_install',
    { rid: 3, onEvent: 7 },
  ],
  ['relaunch()', (api) => api.relaunch(), 'plugin:process|restart', {}],
];

// The window shell's command table, the one list the C++ command tests check as well.
const TABLE_COMMANDS = readFileSync(
  resolve(import.meta.dirname, '../../tests/commands/command_names.golden.txt'),
  'utf8',
)
  .split('\n')
  .filter((name) => name !== '');

describe('the command names', () => {
  it('that the operations send are all in the command table', () => {
    const sent = [...new Set(OPERATIONS.map(([, , command]) => command))].filter(
      (command) => !command.startsWith('plugin:'),
    );
    expect(sent.filter((command) => !TABLE_COMMANDS.includes(command))).toEqual([]);
    expect(sent.length).toBeGreaterThan(0);
  });
});

describe('on the desktop', () => {
  it.each(OPERATIONS)('%s sends %s with the exact argument object', async (_label, call, command, args) => {
    const bridge = fakeBridge();
    const api = await loadCommands({ bridge });
    await call(api);
    expect(bridge.invoke.mock.calls).toStrictEqual([[command, args]]);
  });

  it('passes the result through unchanged', async () => {
    const roots = [{ id: 1, path: '/Users/a/Documents', added_at: 5 }];
    const api = await loadCommands({ bridge: fakeBridge('main', () => roots) });
    await expect(api.listScanRoots()).resolves.toBe(roots);
  });

  it('reports a failing command as a failure, never as its fallback', async () => {
    const bridge = fakeBridge();
    bridge.invoke.mockRejectedValue('no such table: scan_roots');
    const api = await loadCommands({ bridge });
    await expect(api.listScanRoots()).rejects.toBe('no such table: scan_roots');
    await expect(api.invokeCommand('list_scan_roots', {}, [])).rejects.toBe('no such table: scan_roots');
  });

  it('sends an empty object for a command invoked without arguments', async () => {
    const bridge = fakeBridge();
    const api = await loadCommands({ bridge });
    await api.invokeCommand('dashboard_stats');
    expect(bridge.invoke.mock.calls).toStrictEqual([['dashboard_stats', {}]]);
  });

  it('never answers from the demo, whatever the address says', async () => {
    const bridge = fakeBridge('main', () => []);
    const api = await loadCommands({ bridge, search: '?demo' });
    expect(api.isDesktop()).toBe(true);
    expect(api.isDemo()).toBe(false);
    await expect(api.listScanRoots()).resolves.toEqual([]);
    expect(bridge.invoke).toHaveBeenCalledOnce();
  });

  it.each([
    { answer: false, enabled: false },
    { answer: true, enabled: true },
    { answer: 'yes', enabled: false },
  ])('updates_enabled answering $answer counts as $enabled', async ({ answer, enabled }) => {
    const api = await loadCommands({ bridge: fakeBridge('main', () => answer) });
    await expect(api.updatesEnabled()).resolves.toBe(enabled);
  });

  it('a failing updates_enabled counts as false', async () => {
    const bridge = fakeBridge();
    bridge.invoke.mockRejectedValue('Command updates_enabled not found');
    const api = await loadCommands({ bridge });
    await expect(api.updatesEnabled()).resolves.toBe(false);
  });

  it('an updater check without an offer answers null', async () => {
    const api = await loadCommands({ bridge: fakeBridge('main', () => undefined) });
    await expect(api.checkForUpdate()).resolves.toBeNull();
  });
});

describe('in a browser without the demo', () => {
  it.each([
    ['listScanRoots', (api: Api) => api.listScanRoots(), []],
    ['findDuplicates', (api: Api) => api.findDuplicates(), []],
    [
      'getIndexStatus',
      (api: Api) => api.getIndexStatus(),
      { indexing: false, checked_files: 0, current_folder: null, last_completed_at: null, errors: [] },
    ],
    ['searchFolders', (api: Api) => api.searchFolders(request), []],
    ['searchFiles', (api: Api) => api.searchFiles(request), []],
    ['interpretSearch', (api: Api) => api.interpretSearch('x'), { keywords: null, extensions: [], rough_time: null }],
    ['recentFiles', (api: Api) => api.recentFiles(), []],
    [
      'dashboardStats',
      (api: Api) => api.dashboardStats(),
      { folder_count: 0, file_count: 0, latest_indexed_at: null, total_size_bytes: 0 },
    ],
    ['cleanupSuggestions', (api: Api) => api.cleanupSuggestions(), []],
    ['aiCleanupSuggestions', (api: Api) => api.aiCleanupSuggestions(), []],
    ['listOrganizationActions', (api: Api) => api.listOrganizationActions(), []],
    ['revertOrganizationAction', (api: Api) => api.revertOrganizationAction(1), []],
    ['suggestedFolders', (api: Api) => api.suggestedFolders(), []],
    ['filesByPaths', (api: Api) => api.filesByPaths(['/a']), []],
    ['mcpCommand', (api: Api) => api.mcpCommand(), ''],
    ['updatesEnabled', (api: Api) => api.updatesEnabled(), false],
  ])('%s answers its fallback', async (_name, call, fallback) => {
    const api = await loadCommands();
    await expect(call(api)).resolves.toStrictEqual(fallback);
  });

  it.each([
    ['addScanRoot', (api: Api) => api.addScanRoot('/a')],
    ['removeScanRoot', (api: Api) => api.removeScanRoot(1)],
    ['showMainWindow', (api: Api) => api.showMainWindow()],
    ['hideQuickWindow', (api: Api) => api.hideQuickWindow()],
    ['executeSuggestion', (api: Api) => api.executeSuggestion(suggestion)],
    ['revealFile', (api: Api) => api.revealFile('/a')],
    ['openFile', (api: Api) => api.openFile('/a')],
    ['appVersion', (api: Api) => api.appVersion()],
    ['openFolderDialog', (api: Api) => api.openFolderDialog()],
    ['checkForUpdate', (api: Api) => api.checkForUpdate()],
    ['relaunch', (api: Api) => api.relaunch()],
  ])('%s fails with the desktop-app message', async (_name, call) => {
    const api = await loadCommands();
    const failure = await call(api).catch((error: unknown) => error);
    expect(api.errorText(failure)).toBe('This works in the Pindor desktop app.');
  });

  it('fallbacks are fresh objects, so editing one answer cannot change the next', async () => {
    const api = await loadCommands();
    const first = await api.getIndexStatus();
    first.errors.push('edited');
    expect((await api.getIndexStatus()).errors).toEqual([]);
  });
});

describe('demo mode', () => {
  it('answers from sample data after a short delay', async () => {
    vi.useFakeTimers();
    try {
      const api = await loadCommands({ search: '?demo' });
      let roots: unknown;
      void api.listScanRoots().then((answer) => (roots = answer));
      await vi.advanceTimersByTimeAsync(59);
      expect(roots).toBeUndefined();
      await vi.advanceTimersByTimeAsync(1);
      expect((roots as Array<{ path: string }>).map((root) => root.path)).toEqual([
        '/Users/demo/Documents',
        '/Users/demo/Desktop',
        '/Users/demo/Downloads',
      ]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('never fails, not even for a command it does not know', async () => {
    const api = await loadCommands({ search: '?demo' });
    await expect(api.openFile('/nowhere')).resolves.toBeNull();
    await expect(api.invokeCommand('no_such_command')).resolves.toBeNull();
  });

  it.each([
    { search: '?demo=new', roots: 0 },
    { search: '?demo=', roots: 3 },
    { search: '?demo=yes', roots: 3 },
  ])('$search starts with $roots scan roots', async ({ search, roots }) => {
    const api = await loadCommands({ search });
    expect(await api.listScanRoots()).toHaveLength(roots);
  });
});

describe('isQuickWindow', () => {
  it.each([
    { bridge: fakeBridge('main'), search: '?quick', quick: false },
    { bridge: fakeBridge('quick'), search: '', quick: true },
    { bridge: fakeBridge('Quick'), search: '', quick: false },
    { bridge: undefined, search: '?quick', quick: true },
    { bridge: undefined, search: '?demo&quick=1', quick: true },
    { bridge: undefined, search: '', quick: false },
  ])('label $bridge.label with address "$search" is quick: $quick', async ({ bridge, search, quick }) => {
    const api = await loadCommands({ bridge, search });
    expect(api.isQuickWindow()).toBe(quick);
    expect(bridge?.invoke ?? vi.fn()).not.toHaveBeenCalled();
  });
});

describe('errorText', () => {
  it.each([
    [new Error('Folder not found: /x'), 'Folder not found: /x'],
    ['Command plugin:shell|execute not allowed by ACL', 'Command plugin:shell|execute not allowed by ACL'],
    [{ message: 'from an object' }, 'from an object'],
    [42, '42'],
    [null, 'null'],
  ])('%o gives %j', async (failure, text) => {
    const api = await loadCommands();
    expect(api.errorText(failure)).toBe(text);
  });
});

describe('listenToIndexEvents', () => {
  function eventBridge() {
    const handlers = new Map<string, (event: { event: string; payload: unknown }) => void>();
    const stops = { 'index-status': vi.fn(), 'index-updated': vi.fn() };
    const bridge: FakeBridge = fakeBridge();
    bridge.listen.mockImplementation(
      async (event: string, handler: (event: { event: string; payload: unknown }) => void) => {
        handlers.set(event, handler);
        return stops[event as keyof typeof stops];
      },
    );
    return { bridge, handlers, stops };
  }

  it('subscribes to the status and then the update event, and stops both', async () => {
    const { bridge, handlers, stops } = eventBridge();
    const api = await loadCommands({ bridge });
    const status = vi.fn();
    const updated = vi.fn();
    const stop = await api.listenToIndexEvents({ status, updated });
    expect(bridge.listen.mock.calls.map(([event]) => event)).toEqual(['index-status', 'index-updated']);

    const payload = { indexing: true, checked_files: 10, current_folder: '/a', last_completed_at: null, errors: [] };
    handlers.get('index-status')!({ event: 'index-status', payload });
    handlers.get('index-updated')!({ event: 'index-updated', payload: null });
    expect(status).toHaveBeenCalledWith(payload);
    expect(updated).toHaveBeenCalledTimes(1);
    expect(updated.mock.calls[0]).toEqual([]);

    stop();
    expect(stops['index-status']).toHaveBeenCalledOnce();
    expect(stops['index-updated']).toHaveBeenCalledOnce();
  });

  it('ends the first subscription when the second one is refused', async () => {
    const { bridge, stops } = eventBridge();
    bridge.listen
      .mockResolvedValueOnce(stops['index-status'])
      .mockRejectedValueOnce('Command plugin:event|listen not allowed by ACL');
    const api = await loadCommands({ bridge });
    await expect(api.listenToIndexEvents({ status: vi.fn(), updated: vi.fn() })).rejects.toBe(
      'Command plugin:event|listen not allowed by ACL',
    );
    expect(stops['index-status']).toHaveBeenCalledOnce();
  });

  it.each(['', '?demo'])(
    'without the bridge (address "%s") resolves to a stop function that does nothing',
    async (search) => {
      const api = await loadCommands({ search });
      const stop = await api.listenToIndexEvents({ status: vi.fn(), updated: vi.fn() });
      expect(() => stop()).not.toThrow();
    },
  );
});
