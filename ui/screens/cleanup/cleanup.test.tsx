import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CleanupSuggestion, DuplicateGroup, FileRecord } from '../../core';
import { fakeBridge, held, type FakeBridge } from '../../core/testing';
import { renderInIndex } from '../files/testing';
import { duplicateStashSuggestion } from './duplicateStash';
import { movesIntoOwnFolders, renamesToOwnNames } from './SuggestionCard';

const ROOT = '/home/u/Documents';
const file = (path: string, size = 40_960, modified = 1_700_000_000): FileRecord => ({
  id: path.length,
  path: `${ROOT}/${path}`,
  name: path.slice(path.lastIndexOf('/') + 1),
  extension: path.slice(path.lastIndexOf('.') + 1),
  size_bytes: size,
  created_at: null,
  modified_at: modified,
  indexed_at: 1,
  source_root: ROOT,
});
const group = (id: string, paths: string[], size = 40_960): DuplicateGroup => ({
  id,
  size_bytes: size,
  wasted_bytes: size * (paths.length - 1),
  files: paths.map((path) => file(path, size)),
});
const suggestion = (fields: Partial<CleanupSuggestion>): CleanupSuggestion => ({
  id: 'revision-report',
  kind: 'Similar files',
  action: 'move',
  title: 'Tidy the reports',
  reason: 'Three versions',
  suggested_name: null,
  suggested_folder: null,
  warning: null,
  files: [file('a/report.txt')],
  ...fields,
});

describe('duplicateStashSuggestion', () => {
  const two = group('dup-1', ['new/photo.jpg', 'Finance/old/photo.jpg']);
  const three = group('dup-2', ['x/a.bin', 'y/a.bin', 'z/a.bin']);
  it.each([
    {
      name: 'keep choice found',
      g: two,
      keep: two.files[1].path,
      title: 'Stashed 1 copy of photo.jpg',
      reason: 'Kept Documents / Finance / old',
      files: [two.files[0]],
    },
    {
      name: 'keep choice not found',
      g: two,
      keep: '/elsewhere/photo.jpg',
      title: 'Stashed 1 copy of photo.jpg',
      reason: 'Kept Documents / new',
      files: [two.files[1]],
    },
    {
      name: 'no keep choice, several copies',
      g: three,
      keep: undefined,
      title: 'Stashed 2 copies of a.bin',
      reason: 'Kept Documents / x',
      files: three.files.slice(1),
    },
    {
      name: 'middle copy kept, group order stays',
      g: three,
      keep: three.files[1].path,
      title: 'Stashed 2 copies of a.bin',
      reason: 'Kept Documents / y',
      files: [three.files[0], three.files[2]],
    },
  ])('$name', ({ g, keep, title, reason, files }) => {
    const made = duplicateStashSuggestion(g, keep);
    expect(made).toEqual({
      id: g.id,
      kind: 'duplicates',
      action: 'stash',
      title,
      reason,
      suggested_name: null,
      suggested_folder: null,
      warning: null,
      files,
    });
    expect(Object.keys(made)).toEqual([
      'id',
      'kind',
      'action',
      'title',
      'reason',
      'suggested_name',
      'suggested_folder',
      'warning',
      'files',
    ]);
  });
});

describe('movesIntoOwnFolders', () => {
  it.each([
    { folder: `${ROOT}/a`, paths: ['a/x.txt', 'a/y.txt'], own: true },
    { folder: `${ROOT}//a/./`, paths: ['a/x.txt'], own: true },
    { folder: '.', paths: ['a/x.txt', 'b/y.txt'], own: true },
    { folder: `${ROOT}/a`, paths: ['a/x.txt', 'b/y.txt'], own: false },
    { folder: `${ROOT}/ab`, paths: ['a/x.txt'], own: false },
    { folder: 'Old', paths: ['a/x.txt'], own: false },
    { folder: '..', paths: ['a/x.txt'], own: false },
    { folder: '  ', paths: ['a/x.txt'], own: false },
  ])('"$folder" for $paths: $own', ({ folder, paths, own }) => {
    expect(
      movesIntoOwnFolders(
        paths.map((path) => file(path)),
        folder,
      ),
    ).toBe(own);
  });
});

describe('renamesToOwnNames', () => {
  it.each([
    { name: 'report.txt', paths: ['a/report.txt'], own: true },
    { name: ' report.txt\u3000', paths: ['a/report.txt'], own: true },
    { name: 'report.txt', paths: ['a/report.txt', 'b/report.txt'], own: true },
    { name: 'Q1/Q2.txt', paths: ['a/Q1-Q2.txt'], own: true },
    { name: 'report.txt', paths: ['a/report.txt', 'a/draft.txt'], own: false },
    { name: 'Report.txt', paths: ['a/report.txt'], own: false },
    { name: 'report', paths: ['a/report.txt'], own: false },
    { name: 'report.txt ', paths: ['a/report.txt '], own: false },
    { name: '  ', paths: ['a/report.txt'], own: false },
  ])('"$name" for $paths: $own', ({ name, paths, own }) => {
    expect(
      renamesToOwnNames(
        paths.map((path) => file(path)),
        name,
      ),
    ).toBe(own);
  });
});

// The page over a fake backend: `answers` overrides commands; every call is recorded.
async function openPage(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const bridge: FakeBridge = fakeBridge('main', (command, args) => {
    const answer = answers[command];
    if (answer) return answer(args as Record<string, unknown>);
    switch (command) {
      case 'list_scan_roots':
        return [{ id: 1, path: ROOT, added_at: 1 }];
      case 'dashboard_stats':
        return { folder_count: 1, file_count: 3, latest_indexed_at: null, total_size_bytes: 0 };
      case 'index_status':
        return { indexing: false, checked_files: 0, current_folder: null, last_completed_at: null, errors: [] };
      case 'cleanup_suggestions':
        return [];
      default:
        return null;
    }
  });
  const { toasts } = await renderInIndex(
    bridge,
    () => import('./CleanupPage'),
    ({ CleanupPage }) => <CleanupPage />,
  );
  await settle();
  // The first render of a run also waits for the page's modules to load: wait for the roots.
  await vi.waitFor(() => screen.getByRole('heading', { name: 'Duplicates' }));
  await settle();
  const calls = (command: string) =>
    bridge.invoke.mock.calls.filter(([name]) => name === command).map(([, args]) => args as Record<string, unknown>);
  const titles = () => toasts.mock.calls.map(([options]) => options?.title);
  return { bridge, toasts, calls, titles };
}

async function settle() {
  for (let i = 0; i < 6; i += 1) await act(() => vi.advanceTimersByTimeAsync(0));
}

async function press(name: string | RegExp, scope: HTMLElement = document.body) {
  fireEvent.click(within(scope).getByRole('button', { name }));
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('clean-up page', () => {
  it('asks with the page limits: 12 rule suggestions, 8 AI suggestions, 60 duplicate groups', async () => {
    const { calls } = await openPage({ ai_cleanup_suggestions: () => [], find_duplicates: () => [] });
    await press('Get suggestions');
    await press('Find duplicates');
    expect([calls('cleanup_suggestions'), calls('ai_cleanup_suggestions'), calls('find_duplicates')]).toEqual([
      [{ limit: 12 }],
      [{ limit: 8 }],
      [{ limit: 60 }],
    ]);
    expect(screen.getByText('No suggestions this time.')).toBeTruthy();
    expect(screen.getByText('Every file in your folders is one of a kind.')).toBeTruthy();
  });

  it('stashes every group but the failing one: freed counts the others, refresh follows once', async () => {
    const groups = [
      group('dup-a', ['a/one.bin', 'b/one.bin']),
      group('dup-b', ['a/two.bin', 'b/two.bin'], 1_048_576),
      group('dup-c', ['a/three.bin', 'b/three.bin', 'c/three.bin']),
    ];
    const { calls, toasts, titles } = await openPage({
      find_duplicates: () => groups,
      execute_cleanup_suggestion: (args) => {
        const sent = args.suggestion as CleanupSuggestion;
        if (sent.id === 'dup-b') throw new Error('No files were moved. They may have already been moved or removed.');
        return {
          id: 1,
          action_type: 'stash',
          title: sent.title,
          remark: args.remark,
          created_at: 1,
          reverted_at: null,
          files: [],
        };
      },
    });
    await press('Find duplicates');
    const rootsBefore = calls('list_scan_roots').length;
    await press('Stash all copies');
    await press('Stash copies', screen.getByRole('dialog'));
    expect(
      calls('execute_cleanup_suggestion').map((args) => [(args.suggestion as CleanupSuggestion).id, args.remark]),
    ).toEqual([
      ['dup-a', 'Exact duplicates'],
      ['dup-b', 'Exact duplicates'],
      ['dup-c', 'Exact duplicates'],
    ]);
    expect(titles()).toEqual(["Couldn't stash copies of two.bin", 'Freed 120 KB']);
    expect(toasts.mock.calls[0][0]).toMatchObject({
      description: 'No files were moved. They may have already been moved or removed.',
      tone: 'danger',
    });
    expect(toasts.mock.calls[1][0]).toMatchObject({
      description: 'Copies moved to the Pindor Stash. Undo any time in History.',
      tone: 'success',
      action: { label: 'History' },
    });
    expect(calls('list_scan_roots').length).toBe(rootsBefore + 1);
    expect(screen.getByText('two.bin')).toBeTruthy();
    expect(screen.queryByText('one.bin')).toBeNull();
  });

  it('shows neither "Freed" nor refreshes when every group fails', async () => {
    const { calls, titles } = await openPage({
      find_duplicates: () => [group('dup-a', ['a/one.bin', 'b/one.bin'])],
      execute_cleanup_suggestion: () => {
        throw new Error('disk gone');
      },
    });
    await press('Find duplicates');
    const rootsBefore = calls('list_scan_roots').length;
    await press('Keep one, stash 1');
    expect(titles()).toEqual(["Couldn't stash copies of one.bin"]);
    expect(calls('list_scan_roots').length).toBe(rootsBefore);
  });

  it('a check ending during a stash resets the radios but not what the running stash keeps', async () => {
    const first = held<unknown>();
    const groups = () => [group('dup-a', ['a/one.bin', 'b/one.bin']), group('dup-b', ['a/two.bin', 'b/two.bin'])];
    let executions = 0;
    const { calls } = await openPage({
      find_duplicates: groups,
      execute_cleanup_suggestion: (args) => {
        executions += 1;
        const sent = args.suggestion as CleanupSuggestion;
        const done = {
          id: executions,
          action_type: 'stash',
          title: sent.title,
          remark: null,
          created_at: 1,
          reverted_at: null,
          files: [],
        };
        return executions === 1 ? first.promise.then(() => done) : done;
      },
    });
    await press('Find duplicates');
    // Keep the older copy of the second group, then stash everything.
    const older = screen.getByRole('radiogroup', { name: 'Which copy of two.bin to keep' });
    fireEvent.click(within(older).getAllByRole('radio')[1]);
    await press('Stash all copies');
    await press('Stash copies', screen.getByRole('dialog'));
    await press('Check again');
    // The new check has reset the second group's radios to its newest copy...
    expect(
      (
        within(screen.getByRole('radiogroup', { name: 'Which copy of two.bin to keep' })).getAllByRole(
          'radio',
        )[0] as HTMLInputElement
      ).checked,
    ).toBe(true);
    first.resolve(null);
    await settle();
    // ...but the running stash still keeps the copy chosen when it started.
    const second = calls('execute_cleanup_suggestion')[1].suggestion as CleanupSuggestion;
    expect(second.files.map((f) => f.path)).toEqual([`${ROOT}/a/two.bin`]);
    expect(second.reason).toBe('Kept Documents / b');
  });

  it.each([
    {
      action: 'move',
      editable: false,
      folder: null,
      name: null,
      type: undefined,
      field: null,
      blocked: true,
      sent: null,
    },
    {
      action: 'move',
      editable: false,
      folder: '/home/u/Archive',
      name: null,
      type: undefined,
      field: null,
      blocked: false,
      sent: { suggested_folder: '/home/u/Archive', suggested_name: null },
    },
    {
      action: 'move',
      editable: true,
      folder: '/home/u/Archive',
      name: null,
      type: ' Notes ',
      field: 'Move to folder',
      blocked: false,
      sent: { suggested_folder: ' Notes ', suggested_name: null },
    },
    {
      action: 'move',
      editable: true,
      folder: '/home/u/Archive',
      name: null,
      type: '  ',
      field: 'Move to folder',
      blocked: true,
      sent: null,
    },
    // A revision group's folder is the one its files already lie in: moving there would do nothing.
    {
      action: 'move',
      editable: false,
      folder: `${ROOT}/a/`,
      name: null,
      type: undefined,
      field: null,
      blocked: true,
      sent: null,
    },
    {
      action: 'move',
      editable: true,
      folder: `${ROOT}/x/../a`,
      name: null,
      type: undefined,
      field: 'Move to folder',
      blocked: true,
      sent: null,
    },
    {
      action: 'move',
      editable: true,
      folder: '/home/u/Archive',
      name: null,
      type: './',
      field: 'Move to folder',
      blocked: true,
      sent: null,
    },
    {
      action: 'move',
      editable: true,
      folder: `${ROOT}/a`,
      name: null,
      type: `${ROOT}/a/Old`,
      field: 'Move to folder',
      blocked: false,
      sent: { suggested_folder: `${ROOT}/a/Old`, suggested_name: null },
    },
    {
      action: 'rename',
      editable: true,
      folder: null,
      name: 'report.txt',
      type: '',
      field: 'New name',
      blocked: true,
      sent: null,
    },
    {
      action: 'rename',
      editable: true,
      folder: null,
      name: '',
      type: 'final.txt',
      field: 'New name',
      blocked: false,
      sent: { suggested_name: 'final.txt', suggested_folder: null },
    },
    {
      action: 'rename',
      editable: false,
      folder: null,
      name: 'final.txt',
      type: undefined,
      field: null,
      blocked: false,
      sent: { suggested_name: 'final.txt', suggested_folder: null },
    },
    // The card's file is already called report.txt: renaming it to that would do nothing.
    {
      action: 'rename',
      editable: false,
      folder: null,
      name: 'report.txt',
      type: undefined,
      field: null,
      blocked: true,
      sent: null,
    },
    {
      action: 'rename',
      editable: true,
      folder: null,
      name: 'final.txt',
      type: ' report.txt ',
      field: 'New name',
      blocked: true,
      sent: null,
    },
    {
      action: 'rename',
      editable: true,
      folder: null,
      name: 'report.txt',
      type: 'Report.txt',
      field: 'New name',
      blocked: false,
      sent: { suggested_name: 'Report.txt', suggested_folder: null },
    },
  ])(
    'a $action card, editable $editable, typed $type: field $field, blocked $blocked',
    async ({ action, editable, folder, name, type, field, blocked, sent }) => {
      const card = suggestion({
        id: editable ? 'ai-0' : 'revision-x',
        action: action as CleanupSuggestion['action'],
        suggested_folder: folder,
        suggested_name: name,
      });
      const { calls } = await openPage({
        [editable ? 'ai_cleanup_suggestions' : 'cleanup_suggestions']: () => [card],
        execute_cleanup_suggestion: () => ({
          id: 1,
          action_type: action,
          title: 'Done',
          remark: null,
          created_at: 1,
          reverted_at: null,
          files: [{ original_path: 'a', new_path: 'b' }],
        }),
      });
      if (editable) await press('Get suggestions');
      const article = screen.getByRole('article');
      const fields = within(article).queryAllByRole('textbox');
      expect(fields.length).toBe(field ? 1 : 0);
      if (field) expect(within(article).getByLabelText(field)).toBe(fields[0]);
      if (type !== undefined) fireEvent.change(fields[0], { target: { value: type } });
      const accept = within(article).getByRole('button', { name: action === 'move' ? 'Move' : 'Rename' });
      expect((accept as HTMLButtonElement).disabled).toBe(blocked);
      expect(within(article).queryByText(card.kind)).toBeNull();
      if (blocked) return;
      await press(action === 'move' ? 'Move' : 'Rename', article);
      expect(calls('execute_cleanup_suggestion')).toEqual([
        { suggestion: { ...card, ...sent }, remark: 'Three versions' },
      ]);
      expect(screen.queryByRole('article')).toBeNull();
    },
  );

  // A disabled "Move" with nothing beside it gave no reason.
  it.each([
    { files: [file('a/report.txt')], folder: `${ROOT}/a/`, why: "It's already in “a”." },
    { files: [file('a/report.txt'), file('a/report-2.txt')], folder: 'a', why: null },
    { files: [file('a/report.txt'), file('a/report-2.txt')], folder: '.', why: "They're already in “a”." },
    { files: [file('a/report.txt'), file('a/report-2.txt')], folder: `${ROOT}/a`, why: "They're already in “a”." },
    { files: [file('a/report.txt')], folder: `${ROOT}/Older`, why: null },
    // A revision group or the large files spread over several folders: the rule names none.
    { files: [file('a/report.txt'), file('b/report-2.txt')], folder: null, why: "They're in different folders." },
    {
      files: [file('a/report.txt'), file('a/report-2.txt'), file('a/b/report-3.txt')],
      folder: null,
      why: "They're in different folders.",
    },
  ])('a move into $folder says why it is disabled: $why', async ({ files, folder, why }) => {
    await openPage({ cleanup_suggestions: () => [suggestion({ files, suggested_folder: folder })] });
    const move = within(screen.getByRole('article')).getByRole('button', { name: 'Move' });
    expect((move as HTMLButtonElement).disabled).toBe(why !== null);
    if (why === null) expect(move.getAttribute('aria-describedby')).toBeNull();
    else expect(document.getElementById(move.getAttribute('aria-describedby') ?? '')?.textContent).toBe(why);
  });

  it('an AI move whose folder field is emptied gives the empty field, not the folders, as its reason', async () => {
    const files = [file('a/report.txt'), file('b/report-2.txt')];
    await openPage({
      ai_cleanup_suggestions: () => [suggestion({ id: 'ai-1', files, suggested_folder: 'Reports' })],
    });
    await press('Get suggestions');
    const article = screen.getByRole('article');
    fireEvent.change(within(article).getByLabelText('Move to folder'), { target: { value: '' } });
    const move = within(article).getByRole('button', { name: 'Move' });
    expect((move as HTMLButtonElement).disabled).toBe(true);
    expect(move.getAttribute('aria-describedby')).toBeNull();
    expect(within(article).queryByText("They're in different folders.")).toBeNull();
  });

  it.each([
    { how: 'Cancel', executes: false },
    { how: 'Escape', executes: false },
    { how: 'Move to stash', executes: true },
  ])('the stash confirmation, closed by $how, executes: $executes', async ({ how, executes }) => {
    const card = suggestion({ id: 'stale-files', action: 'stash', title: 'Old files', reason: '' });
    const { calls, titles } = await openPage({
      cleanup_suggestions: () => [card],
      execute_cleanup_suggestion: () => ({
        id: 1,
        action_type: 'stash',
        title: 'Old files',
        remark: null,
        created_at: 1,
        reverted_at: null,
        files: [{ original_path: 'a', new_path: 'b' }],
      }),
    });
    await press('Stash them');
    const dialog = screen.getByRole('dialog', { name: 'Move these files to the stash?' });
    expect(calls('execute_cleanup_suggestion')).toEqual([]);
    if (how === 'Escape') fireEvent.keyDown(dialog, { key: 'Escape' });
    else await press(how, dialog);
    await settle();
    expect(calls('execute_cleanup_suggestion')).toEqual(executes ? [{ suggestion: card, remark: null }] : []);
    expect(titles()).toEqual(executes ? ['Old files'] : []);
    expect(!!screen.queryByText('Old files')).toBe(!executes);
  });

  it.each([
    {
      error: 'AI request failed with 429 Too Many Requests: slow down',
      text: "It's busy or you've reached today's limit. Try again later.",
    },
    { error: 'Could not reach Pindor AI: timed out', text: 'Could not reach Pindor AI: timed out' },
  ])('an AI failure "$error" reads "$text" and keeps the earlier list', async ({ error, text }) => {
    let asked = 0;
    const { toasts } = await openPage({
      ai_cleanup_suggestions: () => {
        asked += 1;
        if (asked === 1) return [suggestion({ id: 'ai-0', title: 'First idea', suggested_folder: 'Notes' })];
        throw new Error(error);
      },
    });
    await press('Get suggestions');
    await press('Suggest more');
    expect(toasts.mock.calls.map(([options]) => options)).toEqual([
      { title: "Pindor AI couldn't make suggestions right now", description: text, tone: 'warning' },
    ]);
    expect(screen.getByText('First idea')).toBeTruthy();
  });

  it('an accepted card leaves the newer AI list that arrived meanwhile alone, and a failing refresh stays quiet', async () => {
    const execution = held<unknown>();
    let asked = 0;
    let refreshFails = false;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { titles } = await openPage({
      ai_cleanup_suggestions: () => {
        asked += 1;
        return [
          suggestion({ id: 'ai-0', title: asked === 1 ? 'Older idea' : 'Newer idea', suggested_folder: 'Notes' }),
        ];
      },
      execute_cleanup_suggestion: () => execution.promise,
      list_scan_roots: () => {
        if (refreshFails) throw new Error('database is locked');
        return [{ id: 1, path: ROOT, added_at: 1 }];
      },
    });
    await press('Get suggestions');
    await press('Move');
    await press('Suggest more');
    expect(screen.getByText('Newer idea')).toBeTruthy();
    refreshFails = true;
    execution.resolve({
      id: 3,
      action_type: 'move',
      title: 'Moved the older idea',
      remark: null,
      created_at: 1,
      reverted_at: null,
      files: [
        { original_path: 'a', new_path: 'b' },
        { original_path: 'c', new_path: 'd' },
      ],
    });
    await settle();
    expect(screen.getByText('Newer idea')).toBeTruthy();
    expect(titles()).toEqual(['Moved the older idea']);
    expect(warn).toHaveBeenCalledOnce();
  });
});
