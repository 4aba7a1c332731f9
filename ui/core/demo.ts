// Sample data for the browser-only demo mode (no window shell). Everything is
// derived from one clock value taken when the module loads; only the list of
// scan roots changes while the page lives, and nothing is stored.
import type {
  CleanupSuggestion,
  DashboardStats,
  DuplicateGroup,
  FileRecord,
  FolderMatch,
  IndexStatus,
  OrganizationAction,
  ScanRoot,
  SearchInterpretation,
  SearchRequest,
  SuggestedFolder,
} from './types';

const DAY = 86_400;
export const DEMO_HOME = '/Users/demo';

export interface DemoOptions {
  /** Start without scan roots, so the first-run flow shows. */
  fresh: boolean;
  /** The index status reports a pass in progress. */
  indexing: boolean;
  now?: number;
}

const FILE_ROWS: Array<[folder: string, name: string, ageDays: number, size: number]> = [
  ['Documents/Clients/Hillside', 'drainage-estimate-rev-c.xlsx', 0.1, 182_000],
  ['Documents/Clients/Hillside', 'drainage-estimate-rev-b.xlsx', 5, 176_000],
  ['Documents/Clients/Hillside', 'drainage-estimate-rev-a.xlsx', 21, 171_000],
  ['Downloads', 'lease-agreement-signed.pdf', 1, 1_240_000],
  ['Desktop', 'project-brief-v3.docx', 2, 88_000],
  ['Documents/Finance', 'budget-2027-final.xlsx', 0.2, 64_000],
  ['Documents/Finance', 'tax-receipts-2026.zip', 30, 48_000_000],
  ['Desktop/Screenshots', 'Screenshot 2026-12-04 at 10.12.44.png', 2, 2_400_000],
  ['Desktop/Screenshots', 'Screenshot 2026-12-03 at 16.40.02.png', 3, 2_100_000],
  ['Documents/Photos/Beach trip', 'IMG_4021.HEIC', 60, 3_800_000],
  ['Documents/Photos/Beach trip', 'IMG_4022.HEIC', 60, 3_600_000],
  ['Downloads', 'Zoom-installer.dmg', 210, 120_000_000],
  ['Downloads', 'quarterly-review.pptx', 4, 9_800_000],
  ['Documents/Clients/Hillside', 'site-plan.dwg', 12, 6_200_000],
  ['Documents', 'meeting-notes.md', 0.05, 4_000],
  ['Downloads', 'invoice-1042.pdf', 9, 220_000],
  ['Documents/Video', 'product-demo-final.mp4', 400, 890_000_000],
];

// A Map, so that a rough time such as "constructor" finds nothing rather
// than something inherited from Object.prototype.
const ROUGH_TIME_DAYS = new Map<unknown, number>([
  ['today', 1],
  ['yesterday', 2],
  ['last week', 7],
  ['last month', 30],
]);

function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

function lastComponent(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

function folderOf(path: string): string {
  return path.slice(0, path.lastIndexOf('/'));
}

function modified(file: FileRecord): number {
  return file.modified_at ?? 0;
}

function newestFirst(files: FileRecord[]): FileRecord[] {
  return [...files].sort((a, b) => modified(b) - modified(a));
}

function terms(keywords: string | undefined): string[] {
  return (keywords ?? '')
    .toLowerCase()
    .split(/\s+/)
    .filter((piece) => piece !== '');
}

// Answers are copies, so a screen that edits what it received cannot change
// the sample data behind the next answer.
function copy<T>(value: T): T {
  return structuredClone(value);
}

export interface DemoRequest {
  command: string;
  args: Record<string, unknown>;
}

export function createDemo({ fresh, indexing, now = Math.floor(Date.now() / 1000) }: DemoOptions) {
  const sampleRoots: ScanRoot[] = ['Documents', 'Desktop', 'Downloads'].map((folder, index) => ({
    id: index + 1,
    path: `${DEMO_HOME}/${folder}`,
    added_at: now - 40 * DAY,
  }));
  let roots: ScanRoot[] = fresh ? [] : [...sampleRoots];

  function rootFor(folder: string): string {
    return sampleRoots.find((root) => folder.startsWith(root.path))?.path ?? '';
  }

  const files: FileRecord[] = FILE_ROWS.map(([folder, name, ageDays, size], index) => {
    const path = `${DEMO_HOME}/${folder}/${name}`;
    const modifiedAt = Math.floor(now - ageDays * DAY);
    return {
      id: index + 1,
      path,
      name,
      extension: extensionOf(name),
      size_bytes: size,
      created_at: modifiedAt - 3 * DAY,
      modified_at: modifiedAt,
      indexed_at: now - 600,
      source_root: rootFor(folderOf(path)),
    };
  });

  const suggestions: CleanupSuggestion[] = [
    {
      id: 'rev-1',
      kind: 'revision_group',
      action: 'stash',
      title: 'Stash 2 older versions of drainage-estimate',
      reason: "rev-c is the newest. rev-a and rev-b haven't been opened in weeks.",
      suggested_name: null,
      suggested_folder: null,
      warning: null,
      files: files.filter((file) => file.name.includes('rev-a') || file.name.includes('rev-b')),
    },
    {
      id: 'large-1',
      kind: 'large_stale',
      action: 'stash',
      title: "Stash 2 large files you haven't touched in months",
      reason: "These two take up 1 GB and haven't changed since spring.",
      suggested_name: null,
      suggested_folder: null,
      warning: null,
      files: files.filter((file) => file.size_bytes > 100_000_000),
    },
    {
      id: 'move-1',
      kind: 'screenshots',
      action: 'move',
      title: 'Move 2 screenshots off the Desktop',
      reason: 'Screenshots pile up on the Desktop. Keep them together in Pictures / Screenshots.',
      suggested_name: null,
      suggested_folder: `${DEMO_HOME}/Pictures/Screenshots`,
      warning: null,
      files: files.filter((file) => file.name.startsWith('Screenshot')),
    },
  ];

  function copyOf(file: FileRecord, folder: string, days: number): FileRecord {
    const path = `${DEMO_HOME}/${folder}/${file.name}`;
    return {
      ...file,
      id: file.id + 1000 + days,
      path,
      modified_at: (file.modified_at ?? now) - days * DAY,
      source_root: rootFor(folderOf(path)),
    };
  }

  function group(id: string, first: FileRecord, copies: Array<[string, number]>): DuplicateGroup {
    return {
      id,
      size_bytes: first.size_bytes,
      wasted_bytes: copies.length * first.size_bytes,
      files: [first, ...copies.map(([folder, days]) => copyOf(first, folder, days))],
    };
  }

  const find = (test: (file: FileRecord) => boolean) => files.find(test)!;
  const duplicates: DuplicateGroup[] = [
    group(
      'd1',
      find((file) => file.extension === 'mp4'),
      [['Downloads', 3]],
    ),
    group(
      'd2',
      find((file) => file.extension === 'zip'),
      [
        ['Downloads', 1],
        ['Desktop', 9],
      ],
    ),
    group(
      'd3',
      find((file) => file.name.startsWith('lease')),
      [['Documents/Legal', 2]],
    ),
  ];

  const journal: OrganizationAction[] = [
    {
      id: 1,
      action_type: 'move',
      title: 'Moved 14 site photos into Hillside / Photos',
      remark: 'Grouped photos that were spread across Downloads.',
      created_at: now - 2 * DAY,
      reverted_at: null,
      files: [
        {
          original_path: `${DEMO_HOME}/Downloads/IMG_1.jpg`,
          new_path: `${DEMO_HOME}/Documents/Clients/Hillside/Photos/IMG_1.jpg`,
        },
      ],
    },
  ];

  function searchFiles(request: SearchRequest = {}): FileRecord[] {
    const words = terms(request.keywords);
    const span = ROUGH_TIME_DAYS.get(request.rough_time) ?? 0;
    const extensions = request.extensions ?? [];
    const folder = request.folder_path ?? '';
    return newestFirst(files).filter(
      (file) =>
        words.every((word) => file.path.toLowerCase().includes(word)) &&
        (extensions.length === 0 || extensions.includes(file.extension)) &&
        (folder === '' || file.path.startsWith(folder)) &&
        (span === 0 || modified(file) >= now - span * DAY),
    );
  }

  function searchFolders(request: SearchRequest = {}): FolderMatch[] {
    const words = terms(request.keywords);
    if (words.length === 0) return [];
    const entries = new Map<string, FolderMatch>();
    for (const file of files) {
      // From the file's own folder up to the first level below the home folder.
      const parts = folderOf(file.path)
        .slice(DEMO_HOME.length + 1)
        .split('/');
      for (let depth = parts.length; depth >= 1; depth -= 1) {
        const name = parts[depth - 1];
        if (!words.every((word) => name.toLowerCase().includes(word))) continue;
        const path = `${DEMO_HOME}/${parts.slice(0, depth).join('/')}`;
        let entry = entries.get(path);
        if (!entry) {
          entry = { path, name, file_count: 0, size_bytes: 0, latest_modified: 0, source_root: file.source_root };
          entries.set(path, entry);
        }
        entry.file_count += 1;
        entry.size_bytes += file.size_bytes;
        entry.latest_modified = Math.max(entry.latest_modified ?? 0, modified(file));
      }
    }
    return [...entries.values()];
  }

  // What executing a suggestion would have done, without touching anything:
  // the screens read the title of the returned journal entry.
  function executed(suggestion: CleanupSuggestion | undefined, remark: string | null): OrganizationAction {
    const at = Math.floor(Date.now() / 1000);
    const stash = `${DEMO_HOME}/Library/Application Support/com.moravent.pindor/Pindor Stash/${at}-${suggestion?.title ?? ''}`;
    const target = (file: FileRecord) => {
      switch (suggestion?.action) {
        case 'rename':
          return `${folderOf(file.path)}/${suggestion.suggested_name ?? file.name}`;
        case 'move':
          return `${suggestion.suggested_folder ?? folderOf(file.path)}/${file.name}`;
        default:
          return `${stash}/${file.name}`;
      }
    };
    return {
      id: journal.length + 1,
      action_type: suggestion?.action ?? 'stash',
      title: suggestion?.title ?? '',
      remark,
      created_at: at,
      reverted_at: null,
      files: (suggestion?.files ?? []).map((file) => ({ original_path: file.path, new_path: target(file) })),
    };
  }

  function answer(command: string, args: Record<string, unknown>): unknown {
    switch (command) {
      case 'list_scan_roots':
        return roots;
      case 'add_scan_root': {
        const root = sampleRoots.find((candidate) => candidate.path === args.path);
        if (root && !roots.some((listed) => listed.id === root.id)) roots = [...roots, root];
        return roots;
      }
      case 'remove_scan_root':
        roots = roots.filter((root) => root.id !== args.id);
        return roots;
      case 'suggested_folders':
        return [...sampleRoots.map((root) => root.path), `${DEMO_HOME}/Pictures`].map((path): SuggestedFolder => ({
          path,
          name: lastComponent(path),
        }));
      case 'dashboard_stats':
        return {
          folder_count: roots.length,
          file_count: roots.length > 0 ? 18_432 : 0,
          latest_indexed_at: now - 600,
          total_size_bytes: 61_200_000_000,
        } satisfies DashboardStats;
      case 'mcp_command':
        return '/Applications/Pindor.app/Contents/MacOS/pindor';
      case 'recent_files':
        return newestFirst(files).slice(0, typeof args.limit === 'number' ? args.limit : 8);
      case 'files_by_paths': {
        // Sample files in sample order, each once, whatever the order of `paths`.
        const paths: unknown[] = Array.isArray(args.paths) ? args.paths : [];
        return files.filter((file) => paths.includes(file.path));
      }
      case 'index_status':
        return {
          indexing: roots.length > 0 && indexing,
          checked_files: 12_408,
          current_folder: roots[0]?.path ?? null,
          last_completed_at: now - 600,
          errors: [],
        } satisfies IndexStatus;
      case 'search_files':
        return searchFiles(args.request as SearchRequest | undefined);
      case 'search_folders':
        return searchFolders(args.request as SearchRequest | undefined);
      case 'cleanup_suggestions':
        return suggestions;
      case 'ai_cleanup_suggestions':
        // The demo has no AI service to ask: no suggestions this time.
        return [];
      case 'find_duplicates':
        return duplicates;
      case 'list_organization_actions':
        return journal;
      case 'execute_cleanup_suggestion':
        return executed(args.suggestion as CleanupSuggestion | undefined, (args.remark as string | null) ?? null);
      case 'ai_interpret_search':
        // The reading the real command gives a blank description: nothing understood.
        return { keywords: null, extensions: [], rough_time: null } satisfies SearchInterpretation;
      case 'revert_organization_action': {
        const at = Math.floor(Date.now() / 1000);
        return journal.map((entry) =>
          entry.id === args.id ? { ...entry, reverted_at: entry.reverted_at ?? at } : entry,
        );
      }
      default:
        return null;
    }
  }

  // Every command the demo was asked, in order, for the browser tests to read.
  const requests: DemoRequest[] = [];

  return {
    requests,
    answer(command: string, args: Record<string, unknown> = {}): unknown {
      requests.push({ command, args: copy(args) });
      return copy(answer(command, args));
    },
  };
}

export type Demo = ReturnType<typeof createDemo>;
