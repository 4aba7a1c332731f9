import { describe, expect, it } from 'vitest';
import { createDemo, DEMO_HOME } from './demo';
import type { CleanupSuggestion, DuplicateGroup, FileRecord, FolderMatch, OrganizationAction } from './types';

const NOW = 1_797_255_420;
const DAY = 86_400;
const home = DEMO_HOME;

// Declared field order of the backend records: screens and the suggestion
// round trip rely on the real shapes.
const FILE_KEYS = [
  'id',
  'path',
  'name',
  'extension',
  'size_bytes',
  'created_at',
  'modified_at',
  'indexed_at',
  'source_root',
];
const SUGGESTION_KEYS = [
  'id',
  'kind',
  'action',
  'title',
  'reason',
  'suggested_name',
  'suggested_folder',
  'warning',
  'files',
];
const ACTION_KEYS = ['id', 'action_type', 'title', 'remark', 'created_at', 'reverted_at', 'files'];

function demo(options: Partial<Parameters<typeof createDemo>[0]> = {}) {
  return createDemo({ fresh: false, indexing: false, now: NOW, ...options });
}

const ids = (files: FileRecord[]) => files.map((file) => file.id);

describe('sample files', () => {
  const files = demo().answer('recent_files', { limit: 100 }) as FileRecord[];

  it('have the shape of file records', () => {
    expect(files).toHaveLength(17);
    for (const file of files) expect(Object.keys(file)).toEqual(FILE_KEYS);
  });

  it.each([
    {
      id: 1,
      path: `${home}/Documents/Clients/Hillside/drainage-estimate-rev-c.xlsx`,
      extension: 'xlsx',
      root: `${home}/Documents`,
      age: 0.1,
    },
    {
      id: 8,
      path: `${home}/Desktop/Screenshots/Screenshot 2026-12-04 at 10.12.44.png`,
      extension: 'png',
      root: `${home}/Desktop`,
      age: 2,
    },
    {
      id: 10,
      path: `${home}/Documents/Photos/Beach trip/IMG_4021.HEIC`,
      extension: 'heic',
      root: `${home}/Documents`,
      age: 60,
    },
    { id: 12, path: `${home}/Downloads/Zoom-installer.dmg`, extension: 'dmg', root: `${home}/Downloads`, age: 210 },
  ])('row $id lies under $root', ({ id, path, extension, root, age }) => {
    const file = files.find((candidate) => candidate.id === id)!;
    const modified = Math.floor(NOW - age * DAY);
    expect(file).toMatchObject({ path, extension, source_root: root, modified_at: modified });
    expect(file.created_at).toBe(modified - 3 * DAY);
    expect(file.indexed_at).toBe(NOW - 600);
  });

  it('recent_files are newest first and cut to the limit, 8 by default', () => {
    expect(ids(demo().answer('recent_files', { limit: 3 }) as FileRecord[])).toEqual([15, 1, 6]);
    expect(demo().answer('recent_files', {})).toHaveLength(8);
  });
});

describe('search_files', () => {
  it.each([
    { request: { keywords: 'rev', extensions: ['xlsx'] }, expected: [1, 2, 3] },
    { request: { rough_time: 'today' }, expected: [15, 1, 6, 4] },
    { request: { rough_time: 'yesterday', extensions: ['pdf', 'docx'] }, expected: [4, 5] },
    { request: { keywords: 'Hillside  SITE' }, expected: [14] },
    { request: { folder_path: `${home}/Desktop` }, expected: [5, 8, 9] },
    // The date range is not looked at, and "custom range" sets no window.
    { request: { keywords: 'final', rough_time: 'custom range', date_from: NOW }, expected: [6, 17] },
    { request: { extensions: ['HEIC'] }, expected: [] },
    // Only the four rough times set a window; inherited object keys are no rough time.
    { request: { keywords: 'final', rough_time: 'constructor' }, expected: [6, 17] },
    { request: { keywords: 'final', rough_time: 'Today' }, expected: [6, 17] },
    { request: undefined, expected: [15, 1, 6, 4, 5, 8, 9, 13, 2, 16, 14, 3, 7, 10, 11, 12, 17] },
  ])('$request answers rows $expected', ({ request, expected }) => {
    const answer = demo().answer('search_files', request ? { request } : {}) as FileRecord[];
    expect(ids(answer)).toEqual(expected);
  });
});

describe('search_folders', () => {
  it.each([
    { keywords: 'hill', names: ['Hillside'] },
    // In the order the entries were first created, unsorted.
    { keywords: 'o', names: ['Documents', 'Downloads', 'Desktop', 'Screenshots', 'Photos', 'Video'] },
    { keywords: 'HILL side', names: ['Hillside'] },
    { keywords: 'hill beach', names: [] },
    { keywords: '   ', names: [] },
    { keywords: undefined, names: [] },
  ])('keywords $keywords answer $names', ({ keywords, names }) => {
    const answer = demo().answer('search_folders', { request: { keywords } }) as FolderMatch[];
    expect(answer.map((entry) => entry.name)).toEqual(names);
  });

  it('hill finds the Hillside folder with its four files', () => {
    expect(demo().answer('search_folders', { request: { keywords: 'hill' } })).toMatchObject([
      { path: `${home}/Documents/Clients/Hillside`, name: 'Hillside', file_count: 4, source_root: `${home}/Documents` },
    ]);
  });

  it('adds up the files below each folder', () => {
    const [documents] = demo().answer('search_folders', { request: { keywords: 'documents' } }) as FolderMatch[];
    expect(documents).toEqual({
      path: `${home}/Documents`,
      name: 'Documents',
      file_count: 10,
      size_bytes:
        182_000 + 176_000 + 171_000 + 64_000 + 48_000_000 + 3_800_000 + 3_600_000 + 6_200_000 + 4_000 + 890_000_000,
      latest_modified: Math.floor(NOW - 0.05 * DAY),
      source_root: `${home}/Documents`,
    });
  });
});

describe('scan roots', () => {
  it('demo "new" starts empty and only takes the sample roots', () => {
    const fresh = demo({ fresh: true });
    expect(fresh.answer('list_scan_roots')).toEqual([]);
    expect(fresh.answer('dashboard_stats')).toMatchObject({ folder_count: 0, file_count: 0 });
    expect(fresh.answer('add_scan_root', { path: `${home}/Documents` })).toEqual([
      { id: 1, path: `${home}/Documents`, added_at: NOW - 40 * DAY },
    ]);
    expect(fresh.answer('add_scan_root', { path: `${home}/Pictures` })).toHaveLength(1);
    expect(fresh.answer('add_scan_root', { path: `${home}/Documents` })).toHaveLength(1);
    expect(fresh.answer('add_scan_root', { path: `${home}/Downloads` })).toMatchObject([{ id: 1 }, { id: 3 }]);
    expect(fresh.answer('dashboard_stats')).toEqual({
      folder_count: 2,
      file_count: 18_432,
      latest_indexed_at: NOW - 600,
      total_size_bytes: 61_200_000_000,
    });
  });

  it('remove_scan_root answers the remaining roots and they stay removed', () => {
    const sample = demo();
    expect(sample.answer('remove_scan_root', { id: 2 })).toMatchObject([{ id: 1 }, { id: 3 }]);
    expect(sample.answer('list_scan_roots')).toMatchObject([{ id: 1 }, { id: 3 }]);
  });

  it('suggested_folders are the sample roots and Pictures', () => {
    expect(demo({ fresh: true }).answer('suggested_folders')).toEqual([
      { path: `${home}/Documents`, name: 'Documents' },
      { path: `${home}/Desktop`, name: 'Desktop' },
      { path: `${home}/Downloads`, name: 'Downloads' },
      { path: `${home}/Pictures`, name: 'Pictures' },
    ]);
  });

  it.each([
    { fresh: false, indexing: true, expected: { indexing: true, current_folder: `${home}/Documents` } },
    { fresh: false, indexing: false, expected: { indexing: false, current_folder: `${home}/Documents` } },
    { fresh: true, indexing: true, expected: { indexing: false, current_folder: null } },
  ])('index_status with fresh $fresh and indexing $indexing', ({ fresh, indexing, expected }) => {
    expect(demo({ fresh, indexing }).answer('index_status')).toEqual({
      checked_files: 12_408,
      last_completed_at: NOW - 600,
      errors: [],
      ...expected,
    });
  });
});

describe('clean-up, duplicates and journal', () => {
  it('suggestions have the real shape and the files their rules pick', () => {
    const suggestions = demo().answer('cleanup_suggestions', { limit: 1 }) as CleanupSuggestion[];
    for (const suggestion of suggestions) expect(Object.keys(suggestion)).toEqual(SUGGESTION_KEYS);
    expect(suggestions.map((suggestion) => [suggestion.id, suggestion.action, ids(suggestion.files)])).toEqual([
      ['rev-1', 'stash', [2, 3]],
      ['large-1', 'stash', [12, 17]],
      ['move-1', 'move', [8, 9]],
    ]);
    expect(suggestions[2].suggested_folder).toBe(`${home}/Pictures/Screenshots`);
  });

  it('duplicate groups start with their file and list dated copies', () => {
    const groups = demo().answer('find_duplicates', { limit: 1 }) as DuplicateGroup[];
    const summary = groups.map((group) => ({
      id: group.id,
      wasted: group.wasted_bytes / group.size_bytes,
      files: group.files.map((file) => [file.id, file.path, file.source_root, file.modified_at]),
    }));
    const mp4 = Math.floor(NOW - 400 * DAY);
    const zip = Math.floor(NOW - 30 * DAY);
    const lease = Math.floor(NOW - DAY);
    expect(summary).toEqual([
      {
        id: 'd1',
        wasted: 1,
        files: [
          [17, `${home}/Documents/Video/product-demo-final.mp4`, `${home}/Documents`, mp4],
          [1020, `${home}/Downloads/product-demo-final.mp4`, `${home}/Downloads`, mp4 - 3 * DAY],
        ],
      },
      {
        id: 'd2',
        wasted: 2,
        files: [
          [7, `${home}/Documents/Finance/tax-receipts-2026.zip`, `${home}/Documents`, zip],
          [1008, `${home}/Downloads/tax-receipts-2026.zip`, `${home}/Downloads`, zip - DAY],
          [1016, `${home}/Desktop/tax-receipts-2026.zip`, `${home}/Desktop`, zip - 9 * DAY],
        ],
      },
      {
        id: 'd3',
        wasted: 1,
        files: [
          [4, `${home}/Downloads/lease-agreement-signed.pdf`, `${home}/Downloads`, lease],
          [1006, `${home}/Documents/Legal/lease-agreement-signed.pdf`, `${home}/Documents`, lease - 2 * DAY],
        ],
      },
    ]);
    for (const file of groups.flatMap((group) => group.files)) expect(Object.keys(file)).toEqual(FILE_KEYS);
  });

  it('the journal holds one entry of the real shape', () => {
    const [entry, ...rest] = demo().answer('list_organization_actions') as OrganizationAction[];
    expect(rest).toEqual([]);
    expect(Object.keys(entry)).toEqual(ACTION_KEYS);
    expect(entry).toMatchObject({ id: 1, action_type: 'move', created_at: NOW - 2 * DAY, reverted_at: null });
  });

  it.each([
    {
      id: 'rev-1',
      remark: 'old versions',
      target: `${home}/Library/Application Support/com.moravent.pindor/Pindor Stash/`,
    },
    { id: 'move-1', remark: null, target: `${home}/Pictures/Screenshots/` },
  ])('executing $id answers a journal entry titled like the suggestion', ({ id, remark, target }) => {
    const sample = demo();
    const suggestion = (sample.answer('cleanup_suggestions') as CleanupSuggestion[]).find((item) => item.id === id)!;
    const entry = sample.answer('execute_cleanup_suggestion', { suggestion, remark }) as OrganizationAction;
    expect(Object.keys(entry)).toEqual(ACTION_KEYS);
    expect(entry).toMatchObject({ action_type: suggestion.action, title: suggestion.title, remark, reverted_at: null });
    expect(entry.files.map((file) => file.original_path)).toEqual(suggestion.files.map((file) => file.path));
    for (const file of entry.files) expect(file.new_path.startsWith(target)).toBe(true);
  });

  it('executing a rename keeps the folder and takes the new name', () => {
    const file = (demo().answer('recent_files', { limit: 1 }) as FileRecord[])[0];
    const suggestion = {
      id: 'x',
      kind: 'k',
      action: 'rename',
      title: 'Rename',
      reason: '',
      suggested_name: 'notes.md',
      suggested_folder: null,
      warning: null,
      files: [file],
    };
    const entry = demo().answer('execute_cleanup_suggestion', { suggestion, remark: null }) as OrganizationAction;
    expect(entry.files).toEqual([{ original_path: file.path, new_path: `${home}/Documents/notes.md` }]);
  });

  it('reverting answers the journal with that entry marked reverted', () => {
    const [entry] = demo().answer('revert_organization_action', { id: 1 }) as OrganizationAction[];
    expect(entry.reverted_at).toBeGreaterThan(0);
    expect(entry.title).toBe('Moved 14 site photos into Hillside / Photos');
  });
});

describe('other answers', () => {
  it('files_by_paths answers the known paths in sample order, each once', () => {
    const paths = [
      `${home}/Downloads/invoice-1042.pdf`,
      '/elsewhere/x.txt',
      `${home}/Documents/meeting-notes.md`,
      `${home}/Downloads/invoice-1042.pdf`,
      `${home}/Downloads/lease-agreement-signed.pdf`,
    ];
    expect(ids(demo().answer('files_by_paths', { paths }) as FileRecord[])).toEqual([4, 15, 16]);
  });

  it.each([
    ['mcp_command', '/Applications/Pindor.app/Contents/MacOS/pindor'],
    ['open_file', null],
    ['ai_interpret_search', { keywords: null, extensions: [], rough_time: null }],
    // A list, so that "Get suggestions" ends in "No suggestions this time.".
    ['ai_cleanup_suggestions', []],
    ['plugin:app|version', null],
  ])('%s answers %j', (command, expected) => {
    expect(demo().answer(command, { path: '/x' })).toEqual(expected);
  });

  it('answers copies: editing one answer leaves the sample data as it was', () => {
    const sample = demo();
    const roots = sample.answer('list_scan_roots') as Array<{ path: string }>;
    roots[0].path = 'edited';
    roots.pop();
    expect(sample.answer('list_scan_roots')).toMatchObject([{ path: `${home}/Documents` }, {}, {}]);
  });
});
