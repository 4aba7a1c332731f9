// A window shell for the browser tests, with the same contract as the real one: a frozen
// object injected at document start (page.addInitScript(installShell, options)). It answers
// from a small sample after a set latency and logs every command as window.__SHELL_CALLS__.
export interface ShellOptions {
  /** Milliseconds before each answer. */
  latency: number;
  /** The window's label: "main" unless given. */
  label?: string;
  /** Values the backend never sends today, sent anyway: null in their place. */
  nulls?: Array<'extension' | 'source_root' | 'journal files' | 'stats' | 'root path' | 'roots'>;
  /** The name of the newest scan root, "Projects" unless given. */
  rootName?: string;
  /** When the index was last brought up to date, in Unix seconds; null when it never was. */
  indexedAt?: number | null;
  /** The desktop's double-click time in milliseconds that the shell gives the page; none unless given. */
  doubleClickTime?: number;
  /** Searches answer this many files and folders, named after the words (five files and no folders unless given). */
  found?: { files: number; folders: number };
  /** Searches answer only once the page calls window.__SHELL_RELEASE__(), and at once then. */
  heldSearches?: boolean;
}

export function installShell({
  latency,
  label = 'main',
  nulls = [],
  rootName = 'Projects',
  indexedAt = 1_765_000_000,
  doubleClickTime,
  found,
  heldSearches = false,
}: ShellOptions) {
  // Cleared by window.__SHELL_HEAL__(): from then on every value is as the backend sends it.
  let faults = [...nulls];
  const calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  const at = 1_765_000_000;
  const file = (id: number, folder: string, name: string) => ({
    id,
    path: `/home/tester/Documents/${folder}/${name}`,
    name,
    extension: faults.includes('extension') ? null : name.slice(name.lastIndexOf('.') + 1),
    size_bytes: 120_000 + id,
    created_at: at - 86_400 * 40,
    modified_at: at - 86_400 * 30,
    indexed_at: at,
    source_root: faults.includes('source_root') ? null : '/home/tester/Documents',
  });
  let roots = [
    { id: 2, path: `/home/tester/${rootName}`, added_at: at + 10 },
    { id: 1, path: '/home/tester/Documents', added_at: at },
  ];
  const files = () => [1, 2, 3, 4, 5].map((n) => file(n, 'Reports', `report-${n}.pdf`));
  // Cards and groups of one shape, so that the next one takes the first one's place exactly.
  const moves = [1, 2, 3].map((n) => ({
    id: `revision-${n}`,
    kind: 'revisions',
    action: 'move',
    title: `Move 1 old copy of plan-${n}`,
    reason: 'An older version of a file you kept',
    suggested_name: null,
    suggested_folder: '/home/tester/Documents/Older',
    warning: null,
    files: [file(10 + n, 'Plans', `plan-${n}-old.pdf`)],
  }));
  const groups = [1, 2].map((n) => ({
    id: `dup-${n}`,
    size_bytes: 2_000_000,
    wasted_bytes: 2_000_000,
    files: [file(20 + n, 'Photos', `photo-${n}.jpg`), file(30 + n, 'Backup', `photo-${n}.jpg`)],
  }));
  const words = (args: Record<string, unknown>) => String((args.request as { keywords?: string }).keywords ?? '');
  let journal = 0;
  const answer = (command: string, args: Record<string, unknown>): unknown => {
    switch (command) {
      case 'list_scan_roots':
        if (faults.includes('roots')) return null;
        if (faults.includes('root path')) return [{ id: 1, path: null, added_at: 1 }];
        return roots;
      case 'remove_scan_root':
        roots = roots.filter((root) => root.id !== args.id);
        return roots;
      case 'dashboard_stats':
        if (faults.includes('stats')) return null;
        return {
          folder_count: roots.length,
          file_count: 5,
          latest_indexed_at: indexedAt,
          total_size_bytes: 600_000,
        };
      case 'index_status':
        return { indexing: false, checked_files: 5, current_folder: null, last_completed_at: at, errors: [] };
      case 'plugin:event|listen':
      case 'plugin:event|unlisten':
      case 'open_file':
      case 'reveal_file':
        return null;
      case 'plugin:app|version':
        return '0.2.1';
      case 'updates_enabled':
        return false;
      case 'mcp_command':
        return '/usr/bin/pindor';
      case 'search_files':
        if (!found) return files();
        return Array.from({ length: found.files }, (_, n) => file(100 + n, 'Found', `${words(args)}-${n + 1}.pdf`));
      case 'search_folders':
        if (!found) return [];
        return Array.from({ length: found.folders }, (_, n) => ({
          path: `/home/tester/Documents/${words(args)} ${n + 1}`,
          name: `${words(args)} ${n + 1}`,
          file_count: 3,
          size_bytes: 360_000,
          latest_modified: at,
          source_root: '/home/tester/Documents',
        }));
      case 'recent_files':
        return files();
      case 'files_by_paths':
      case 'ai_cleanup_suggestions':
        return [];
      case 'list_organization_actions':
        return [
          {
            id: 7,
            action_type: 'move',
            title: 'Moved 1 old copy of plan-1',
            remark: null,
            created_at: at,
            reverted_at: null,
            files: faults.includes('journal files')
              ? null
              : [{ original_path: '/home/tester/Documents/plan-1.pdf', new_path: '/home/tester/Older/plan-1.pdf' }],
          },
        ];
      case 'cleanup_suggestions':
        return moves;
      case 'find_duplicates':
        return groups;
      case 'execute_cleanup_suggestion': {
        const suggestion = args.suggestion as { title: string; files: Array<{ path: string }> };
        journal += 1;
        return {
          id: journal,
          action_type: 'move',
          title: suggestion.title,
          remark: args.remark ?? null,
          created_at: at,
          reverted_at: null,
          files: suggestion.files.map((moved) => ({ original_path: moved.path, new_path: `/stash${moved.path}` })),
        };
      }
      default:
        throw new Error(`Command ${command} not allowed by ACL`);
    }
  };
  let release: () => void = () => {};
  const released = new Promise<void>((done) => (release = done));
  const invoke = async (command: string, args: Record<string, unknown>) => {
    calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
    if (heldSearches && command.startsWith('search_')) {
      await released;
      return JSON.parse(JSON.stringify(answer(command, args)) ?? 'null');
    }
    return new Promise((resolve, reject) =>
      setTimeout(() => {
        try {
          resolve(JSON.parse(JSON.stringify(answer(command, args)) ?? 'null'));
        } catch (failure) {
          reject(String(failure));
        }
      }, latency),
    );
  };
  const listen = async (event: string) => {
    await invoke('plugin:event|listen', { event });
    return () => void invoke('plugin:event|unlisten', { event });
  };
  Object.defineProperty(window, '__PINDOR__', {
    value: Object.freeze({ label, doubleClickTime, invoke, listen, channel: () => 0 }),
  });
  Object.defineProperty(window, '__SHELL_CALLS__', { value: calls });
  Object.defineProperty(window, '__SHELL_HEAL__', { value: () => (faults = []) });
  Object.defineProperty(window, '__SHELL_RELEASE__', { value: () => release() });
}
