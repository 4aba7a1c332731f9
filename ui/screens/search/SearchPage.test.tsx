import { act, fireEvent, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { held } from '../../core/testing';
import type { FileRecord, FolderMatch } from '../../core';
import { flush, mountPage, ROOT, toastsShown, type MountOptions, pageTestClock } from '../files/testing';

const file = (id: number, name = `file-${id}.pdf`): FileRecord => ({
  id,
  path: `/home/u/Documents/${name}`,
  name,
  extension: name.split('.').pop()!,
  size_bytes: 1000,
  created_at: null,
  modified_at: 1_700_000_000,
  indexed_at: 1_700_000_000,
  source_root: ROOT.path,
});
const folder = (id: number): FolderMatch => ({
  path: `/home/u/Documents/hill-${id}`,
  name: `hill-${id}`,
  file_count: 2,
  size_bytes: 10,
  latest_modified: null,
  source_root: ROOT.path,
});

/** Files for search_files, none for search_folders, unless a test says otherwise. */
const filesOnly = (found: FileRecord[], interpretation?: unknown) => (command: string) => {
  if (command === 'ai_interpret_search') {
    if (interpretation instanceof Error) throw interpretation;
    return interpretation;
  }
  return command === 'search_files' ? found : [];
};

const mount = (options: MountOptions = {}) => mountPage((mods, intent) => <mods.SearchPage intent={intent} />, options);
type Page = Awaited<ReturnType<typeof mount>>;

const field = () => screen.getByRole('searchbox', { name: 'Search your files' }) as HTMLInputElement;
const request = (change: Record<string, unknown> = {}) => ({
  keywords: '',
  extensions: [],
  folder_path: '',
  rough_time: '',
  ...change,
  limit: 150,
});
const files = (change: Record<string, unknown> = {}) => ['search_files', { request: request(change) }];
const folders = (change: Record<string, unknown> = {}) => ['search_folders', { request: request(change) }];
const prefs = () => JSON.parse(window.localStorage.getItem('pindor-prefs-v1') ?? '{}');

async function type(text: string) {
  fireEvent.change(field(), { target: { value: text } });
  await act(() => vi.advanceTimersByTimeAsync(180));
  await flush();
}
async function submit(text?: string) {
  if (text !== undefined) fireEvent.change(field(), { target: { value: text } });
  fireEvent.submit(field().closest('form')!);
  await flush();
}
async function click(element: Element) {
  fireEvent.click(element, { detail: 1 });
  await flush();
}
// The select's popup runs on real timers: it opens and closes with
// animation frames that fake timers never let finish.
async function chooseOption(select: string, option: string) {
  vi.useRealTimers();
  try {
    const user = userEvent.setup();
    await user.click(screen.getByRole('combobox', { name: select }));
    await user.click(await screen.findByRole('option', { name: option }));
  } finally {
    vi.useFakeTimers();
  }
  await flush();
}
const chip = (name: string) => screen.getByRole('button', { name });
const shownFiles = () => [...document.querySelectorAll('.results .file-row strong')].map((node) => node.textContent);

pageTestClock();

describe('what starts a run', () => {
  const PDF = ['pdf'];
  it.each<{ name: string; listed?: boolean; act: (page: Page) => Promise<void>; sent: unknown[] }>([
    {
      name: 'typing: one quiet run 180 ms after the last change, nothing remembered',
      act: async (page) => {
        fireEvent.change(field(), { target: { value: 'dra' } });
        await act(() => vi.advanceTimersByTimeAsync(179));
        fireEvent.change(field(), { target: { value: 'hill drainage estimate' } });
        await act(() => vi.advanceTimersByTimeAsync(179));
        expect(page.sent()).toEqual([]);
        await act(() => vi.advanceTimersByTimeAsync(1));
        await flush();
      },
      sent: [files({ keywords: 'hill drainage estimate' }), folders({ keywords: 'hill drainage estimate' })],
    },
    {
      name: 'a kind chip before any run only changes the chips; the submit carries it',
      act: async (page) => {
        await click(chip('PDFs'));
        expect(page.sent()).toEqual([]);
        await submit('lease');
      },
      sent: [files({ keywords: 'lease', extensions: PDF })],
    },
    {
      name: 'kind chips after a run: explicit, extensions in table order, no folders',
      listed: true,
      act: async () => {
        await click(chip('Spreadsheets'));
        await click(chip('PDFs'));
      },
      sent: [
        files({ keywords: 'x', extensions: ['xls', 'xlsx', 'xlsm', 'csv', 'ods', 'numbers', 'tsv'] }),
        files({ keywords: 'x', extensions: ['pdf', 'xls', 'xlsx', 'xlsm', 'csv', 'ods', 'numbers', 'tsv'] }),
      ],
    },
    {
      name: '"Changed" to Past 7 days after a run',
      listed: true,
      act: () => chooseOption('Changed', 'Past 7 days'),
      sent: [files({ keywords: 'x', rough_time: 'last week' }), folders({ keywords: 'x', rough_time: 'last week' })],
    },
    {
      name: '"Pick dates" and the day fields run nothing',
      listed: true,
      act: async () => {
        await chooseOption('Changed', 'Pick dates');
        fireEvent.change(screen.getByLabelText('From'), { target: { value: '2026-03-02' } });
        await flush();
      },
      sent: [],
    },
    {
      name: 'the Folder select after a run',
      listed: true,
      act: () => chooseOption('Folder', 'Documents'),
      sent: [files({ keywords: 'x', folder_path: ROOT.path }), folders({ keywords: 'x', folder_path: ROOT.path })],
    },
    {
      name: '"Folders" after a run: folders only',
      listed: true,
      act: async () => {
        await click(chip('Folders'));
      },
      sent: [folders({ keywords: 'x' })],
    },
    {
      name: 'two words never ask for an interpretation',
      act: () => submit('drainage estimate'),
      sent: [files({ keywords: 'drainage estimate' }), folders({ keywords: 'drainage estimate' })],
    },
    {
      name: 'a folder row and its "Search inside": explicit, no words',
      listed: true,
      act: async () => {
        await click(screen.getAllByRole('button', { name: 'Search inside' })[0]);
      },
      sent: [files({ folder_path: '/home/u/Documents/hill-1' })],
    },
  ])('$name', async ({ listed, act: step, sent }) => {
    const page = await mount({
      answer: (command) => (command === 'search_folders' ? [folder(1)] : [file(1)]),
    });
    if (listed) {
      await submit('x');
      page.sent();
    }
    await step(page);
    expect(page.sent()).toEqual(sent);
  });

  it.each([
    { dates: { from: '2026-03-02' }, keys: ['date_from'] },
    { dates: { to: '2026-03-09' }, keys: ['date_to'] },
    { dates: { from: '2026-03-02', to: '2026-03-09' }, keys: ['date_from', 'date_to'] },
  ])('picked dates $keys are sent on the next submit', async ({ dates, keys }) => {
    const page = await mount();
    await chooseOption('Changed', 'Pick dates');
    for (const [label, value] of Object.entries(dates)) {
      fireEvent.change(screen.getByLabelText(label === 'from' ? 'From' : 'To'), { target: { value } });
    }
    await submit('');
    const [[command, args]] = page.sent();
    expect(command).toBe('search_files');
    const sent = (args.request ?? {}) as Record<string, unknown>;
    expect(sent.rough_time).toBe('custom range');
    expect(Object.keys(sent).filter((key) => key.startsWith('date_'))).toEqual(keys);
    if ('to' in dates) expect(new Date((sent.date_to as number) * 1000).toTimeString()).toMatch(/^23:59:59/);
  });

  it('an empty field without filters goes back to the tips; with a filter the quiet run lists by it', async () => {
    const page = await mount({ answer: filesOnly([file(1)]) });
    await submit('lease');
    expect(screen.queryByRole('heading', { name: 'Tips' })).toBeNull();
    page.sent();
    await type('  ');
    expect(page.sent()).toEqual([]);
    expect(screen.getByRole('heading', { name: 'Tips' })).toBeTruthy();
    await submit('lease');
    await click(chip('Images'));
    page.sent();
    await type('');
    expect(page.sent()).toEqual([files({ extensions: expect.arrayContaining(['png']) })]);
  });

  it('submitting remembers the words; typing does not; leaving the field does', async () => {
    await mount({ answer: filesOnly([file(1)]) });
    await type('typed only');
    expect(prefs().recentQueries ?? []).toEqual([]);
    await submit(' lease ');
    expect(prefs().recentQueries).toEqual(['lease']);
    fireEvent.change(field(), { target: { value: 'left behind' } });
    fireEvent.blur(field());
    expect(prefs().recentQueries).toEqual(['left behind', 'lease']);
  });

  it('after an index update the shown search runs again quietly with the last request, keeping its row', async () => {
    const page = await mount({
      answer: filesOnly([file(1, 'drainage.xlsx')], {
        keywords: 'drainage',
        extensions: ['xlsx'],
        rough_time: 'last week',
      }),
    });
    await submit('the drainage sheet');
    const first = page.sent();
    expect(first.map(([command]) => command)).toEqual(['ai_interpret_search', 'search_files', 'search_folders']);
    await page.indexUpdated();
    expect(page.sent()).toEqual(first.slice(1));
    expect(screen.getByText('Words: drainage')).toBeTruthy();
    expect(document.querySelector('.mrv-button[aria-busy]')).toBeNull();
  });

  it('a list of an empty explicit search goes back to the tips at the next index update', async () => {
    const page = await mount({ answer: filesOnly([file(1)]) });
    await submit('');
    expect(shownFiles()).toEqual(['file-1.pdf']);
    page.sent();
    await page.indexUpdated();
    expect(page.sent()).toEqual([]);
    expect(screen.getByRole('heading', { name: 'Tips' })).toBeTruthy();
  });
});

describe('interpretation', () => {
  it('a five-word submit carries the interpreted keyword, extension and time, and shows the row', async () => {
    const page = await mount({
      answer: filesOnly([file(1)], { keywords: 'estimate', extensions: ['xlsx'], rough_time: 'last week' }),
    });
    await submit('the estimate from last week');
    expect(page.sent()).toEqual([
      ['ai_interpret_search', { description: 'the estimate from last week' }],
      files({ keywords: 'estimate', extensions: ['xlsx'], rough_time: 'last week' }),
      folders({ keywords: 'the estimate from last week', rough_time: 'last week' }),
    ]);
    expect([...document.querySelectorAll('.understood .mrv-chip')].map((node) => node.textContent)).toEqual([
      'Words: estimate',
      'Type: .xlsx',
      'Changed: last week',
    ]);
  });

  it('with PDFs chosen the request keeps PDF while the row shows the interpreted types', async () => {
    const page = await mount({
      answer: filesOnly([file(1)], { keywords: null, extensions: ['docx', 'odt'], rough_time: null }),
    });
    await click(chip('PDFs'));
    await submit('signed lease agreement');
    expect(page.sent()).toEqual([
      ['ai_interpret_search', { description: 'signed lease agreement' }],
      files({ keywords: 'signed lease agreement', extensions: ['pdf'] }),
    ]);
    expect(screen.getByText('Type: .docx, .odt')).toBeTruthy();
  });

  it('a failing interpretation warns on the console and runs the unmerged request', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const page = await mount({ answer: filesOnly([file(1)], new Error('AI assistance is not available right now.')) });
    await submit('the big lease file');
    expect(page.sent().slice(1)).toEqual([
      files({ keywords: 'the big lease file' }),
      folders({ keywords: 'the big lease file' }),
    ]);
    expect(warn).toHaveBeenCalledWith('AI search was not available', expect.any(Error));
    expect(toastsShown()).toEqual([]);
    expect(document.querySelector('.understood')).toBeNull();
  });
});

describe('overlapping runs', () => {
  it('answers out of order: lists, loading, toasts and the row follow the latest run only', async () => {
    const interpretation = held<unknown>();
    const older = held<unknown>();
    const newer = held<unknown>();
    await mount({
      answer: (command, args) => {
        if (command === 'ai_interpret_search') return interpretation.promise;
        if (command === 'search_folders') return [];
        const keywords = (args.request as { keywords: string }).keywords;
        return keywords === 'first' ? older.promise : keywords === 'second' ? newer.promise : [file(9)];
      },
    });
    // An explicit run waiting for its interpretation, overtaken by a quiet one.
    await submit('a slow description');
    expect(screen.getByText('Looking through your folders')).toBeTruthy();
    await type('second');
    interpretation.resolve({ keywords: 'first', extensions: [], rough_time: null });
    await flush();
    expect(document.querySelector('.understood')).toBeNull();
    // The older run's files fail after the newer run's arrive.
    newer.resolve([file(2, 'second.pdf')]);
    await flush();
    older.reject(new Error('database is locked'));
    await flush();
    expect(shownFiles()).toEqual(['second.pdf']);
    expect(toastsShown()).toEqual([]);
    expect(document.querySelector('.mrv-button[aria-busy]')).toBeNull();
  });

  it('an index update while a newer search is in flight shows the newer search, not the previous one', async () => {
    // Every search takes 1.5 s to answer, as a loaded backend can.
    const slow = (found: FileRecord[]) => new Promise((done) => setTimeout(() => done(found), 1500));
    const page = await mount({
      answer: (command, args) => {
        if (command !== 'search_files') return [];
        const keywords = (args.request as { keywords: string }).keywords;
        return slow([file(keywords === 'invoice' ? 1 : 2, `${keywords}.pdf`)]);
      },
    });
    await submit('invoice');
    await act(() => vi.advanceTimersByTimeAsync(1500));
    await flush();
    expect(shownFiles()).toEqual(['invoice.pdf']);
    page.sent();
    // "lease" is submitted, then an index update settles while its search is on the way.
    await submit('lease');
    act(() => page.bridge.emit('index-updated'));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    await act(() => vi.advanceTimersByTimeAsync(3000));
    await flush();
    expect(field().value).toBe('lease');
    expect(shownFiles()).toEqual(['lease.pdf']);
    expect(page.sent().filter(([command]) => command === 'search_files')).toEqual([
      files({ keywords: 'lease' }),
      files({ keywords: 'lease' }),
    ]);
    expect(prefs().recentQueries).toEqual(['lease', 'invoice']);
  });

  it('an index update before a typed search has started runs the typed words', async () => {
    const page = await mount({
      answer: (command, args) => {
        if (command !== 'search_files') return [];
        const keywords = (args.request as { keywords: string }).keywords;
        return [file(keywords === 'invoice' ? 1 : 2, `${keywords}.pdf`)];
      },
    });
    await submit('invoice');
    page.sent();
    // The settle falls inside the typing pause: the re-run takes the field's words.
    act(() => page.bridge.emit('index-updated'));
    await act(() => vi.advanceTimersByTimeAsync(950));
    fireEvent.change(field(), { target: { value: 'lease' } });
    await act(() => vi.advanceTimersByTimeAsync(50));
    await flush();
    expect(page.sent()).toEqual([files({ keywords: 'lease' }), folders({ keywords: 'lease' })]);
    expect(shownFiles()).toEqual(['lease.pdf']);
  });

  it('an explicit run overtaken by an explicit one keeps the newer loading state until it ends', async () => {
    const older = held<unknown>();
    const newer = held<unknown>();
    await mount({
      answer: (command, args) => {
        if (command !== 'search_files') return [];
        const keywords = (args.request as { keywords: string }).keywords;
        return keywords === 'old' ? older.promise : keywords === 'new' ? newer.promise : [file(1, 'base.pdf')];
      },
    });
    const busy = () => document.querySelector('.mrv-button[aria-busy]') !== null;
    await submit('base');
    await submit('old');
    await submit('new');
    older.resolve([file(2, 'old.pdf')]);
    await flush();
    expect(busy()).toBe(true);
    expect(shownFiles()).toEqual(['base.pdf']);
    newer.reject(new Error('disk I/O error'));
    await flush();
    expect(busy()).toBe(false);
    expect(shownFiles()).toEqual(['base.pdf']);
    expect(toastsShown()).toEqual([{ tone: 'danger', title: "Search didn't finish", description: 'disk I/O error' }]);
  });
});

describe('criteria lost when a run is overtaken', () => {
  // Answers after `ms` of the fake clock, as a slow backend or AI service gives them.
  const after = <T,>(ms: number, value: T) => new Promise<T>((done) => setTimeout(() => done(value), ms));
  const searchesOf = (sent: Array<[string, Record<string, unknown>]>) =>
    sent.filter(([command]) => command === 'search_files');

  it.each([
    { name: 'while the interpretation is pending', interpretMs: 2500, searchMs: 0, filesSent: 1 },
    { name: 'while its interpreted search is in flight', interpretMs: 500, searchMs: 2000, filesSent: 2 },
  ])(
    'an AI search overtaken by an index update $name keeps its interpretation',
    async ({ interpretMs, searchMs, filesSent }) => {
      const page = await mount({
        answer: (command, args) => {
          if (command === 'ai_interpret_search') {
            return after(interpretMs, { keywords: 'drainage', extensions: ['xlsx'], rough_time: 'last week' });
          }
          if (command !== 'search_files') return [];
          const keywords = (args.request as { keywords: string }).keywords;
          return after(keywords === 'invoice' ? 0 : searchMs, [
            file(keywords === 'drainage' ? 2 : 1, `${keywords}.xlsx`),
          ]);
        },
      });
      await submit('invoice');
      expect(shownFiles()).toEqual(['invoice.xlsx']);
      page.sent();
      await submit('the drainage sheet from last week');
      // An index update at +1 s settles at +2 s, before the interpretation (or the search) answers.
      await act(() => vi.advanceTimersByTimeAsync(1000));
      act(() => page.bridge.emit('index-updated'));
      await act(() => vi.advanceTimersByTimeAsync(1000));
      await flush();
      await act(() => vi.advanceTimersByTimeAsync(5000));
      await flush();
      const interpreted = files({ keywords: 'drainage', extensions: ['xlsx'], rough_time: 'last week' });
      expect(searchesOf(page.sent())).toEqual(Array(filesSent).fill(interpreted));
      expect(shownFiles()).toEqual(['drainage.xlsx']);
      expect([...document.querySelectorAll('.understood .mrv-chip')].map((node) => node.textContent)).toEqual([
        'Words: drainage',
        'Type: .xlsx',
        'Changed: last week',
      ]);
      expect(document.querySelector('.mrv-button[aria-busy]')).toBeNull();
      expect(prefs().recentQueries).toEqual(['the drainage sheet from last week', 'invoice']);
    },
  );

  it.each([
    { name: 'submitted, its search pending', start: () => submit('report'), pressAt: 300 },
    {
      name: 'typed, its quiet search pending',
      start: async () => {
        fireEvent.change(field(), { target: { value: 'report' } });
        await act(() => vi.advanceTimersByTimeAsync(180));
      },
      pressAt: 300,
    },
    {
      name: 'typed, still within the typing pause',
      start: async () => {
        fireEvent.change(field(), { target: { value: 'report' } });
      },
      pressAt: 100,
    },
  ])('a kind chip pressed while the first run is $name applies to the list shown', async ({ start, pressAt }) => {
    const page = await mount({
      answer: (command, args) => {
        if (command !== 'search_files') return [];
        const { extensions } = args.request as { extensions: string[] };
        return after(1000, [extensions.length > 0 ? file(2, 'report.pdf') : file(1, 'report.docx')]);
      },
    });
    await start();
    expect(document.querySelector('.results')).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(pressAt));
    await click(chip('PDFs'));
    await act(() => vi.advanceTimersByTimeAsync(3000));
    await flush();
    expect(searchesOf(page.sent()).at(-1)).toEqual(files({ keywords: 'report', extensions: ['pdf'] }));
    expect(chip('PDFs').getAttribute('aria-pressed')).toBe('true');
    expect(shownFiles()).toEqual(['report.pdf']);
    expect(document.querySelector('.mrv-button[aria-busy]')).toBeNull();
  });

  it('a kind chip pressed from the tips with nothing on its way still only changes the chips', async () => {
    const page = await mount({ answer: filesOnly([file(1)]) });
    fireEvent.change(field(), { target: { value: 'report' } });
    fireEvent.change(field(), { target: { value: '' } });
    await click(chip('PDFs'));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    await flush();
    expect(page.sent()).toEqual([]);
    expect(screen.getByRole('heading', { name: 'Tips' })).toBeTruthy();
  });
});

// Every order in which the four answers of two runs (files and folders of each) can come.
const ANSWERS = ['release files', 'release folders', 'video files', 'video folders'] as const;
const orders = (left: readonly string[]): string[][] =>
  left.length === 0
    ? [[]]
    : left.flatMap((first) => orders(left.filter((x) => x !== first)).map((rest) => [first, ...rest]));

describe('answers of two runs in any order', () => {
  it.each(orders(ANSWERS).map((order) => ({ order: order.join(', '), steps: order })))(
    'only the latest run is shown, never an earlier one after it: $order',
    async ({ steps }) => {
      const pending = new Map<string, ReturnType<typeof held<unknown>>>();
      await mount({
        answer: (command, args) => {
          const keywords = (args.request as { keywords: string }).keywords;
          if (keywords === 'start') return command === 'search_files' ? [file(1, 'start.pdf')] : [];
          const answer = held<unknown>();
          pending.set(`${keywords} ${command === 'search_files' ? 'files' : 'folders'}`, answer);
          return answer.promise;
        },
      });
      await submit('start');
      await type('release');
      await type('video');
      expect([...pending.keys()].sort()).toEqual([...ANSWERS].sort());
      const names = (rows: string) =>
        [...document.querySelectorAll(`.results .file-row${rows} strong`)].map((node) => node.textContent);
      const shown = () => ({ files: names(':not(:has(.folder-badge))'), folders: names(':has(.folder-badge)') });
      const before = { files: ['start.pdf'], folders: [] };
      const latest = { files: ['video.pdf'], folders: ['video-folder'] };
      const seen: Array<ReturnType<typeof shown>> = [];
      for (const step of steps) {
        const [words, list] = step.split(' ');
        pending
          .get(step)!
          .resolve(
            list === 'files'
              ? [file(words === 'video' ? 3 : 2, `${words}.pdf`)]
              : [{ ...folder(1), name: `${words}-folder` }],
          );
        await flush();
        seen.push(shown());
      }
      // The lists change once, when both of the latest run's answers are in, and never back.
      const videoDone = Math.max(steps.indexOf('video files'), steps.indexOf('video folders'));
      expect(seen).toEqual(steps.map((_, at) => (at < videoDone ? before : latest)));
      expect(field().value).toBe('video');
    },
  );
});

describe('intents', () => {
  it('runs on arrival and on each nonce, equal criteria again; keeps Show', async () => {
    const page = await mount({ intent: { time: 'last week', nonce: 1 }, answer: filesOnly([file(1)]) });
    expect(page.sent()).toEqual([files({ rough_time: 'last week' })]);
    expect(screen.getByRole('combobox', { name: 'Changed' }).textContent).toContain('Past 7 days');
    await page.intend({ time: 'last week', nonce: 2 });
    expect(page.sent()).toEqual([files({ rough_time: 'last week' })]);
    await click(chip('Folders'));
    page.sent();
    await page.intend({ folder: ROOT.path, nonce: 3 });
    // Folders only with no words: nothing to ask, and "No matches" offers a way back.
    expect(page.sent()).toEqual([]);
    expect(screen.getByText('No matches')).toBeTruthy();
    await click(screen.getAllByRole('button', { name: 'Clear filters' }).at(-1)!);
    expect(page.sent()).toEqual([files()]);
  });

  it('a saved search with picked days opens on "Pick dates" with them', async () => {
    const page = await mount({
      intent: { query: 'lease', time: 'custom range', from: '2026-03-02', to: '2026-03-09', nonce: 1 },
    });
    expect(page.sent()).toEqual([
      files({
        keywords: 'lease',
        rough_time: 'custom range',
        date_from: new Date(2026, 2, 2).getTime() / 1000,
        date_to: new Date(2026, 2, 9, 23, 59, 59).getTime() / 1000,
      }),
      folders({
        keywords: 'lease',
        rough_time: 'custom range',
        date_from: new Date(2026, 2, 2).getTime() / 1000,
        date_to: new Date(2026, 2, 9, 23, 59, 59).getTime() / 1000,
      }),
    ]);
    expect((screen.getByLabelText('From') as HTMLInputElement).value).toBe('2026-03-02');
    expect((screen.getByLabelText('To') as HTMLInputElement).value).toBe('2026-03-09');
  });
});

describe('results', () => {
  it('folders collapse to 4 after every run; "Show all" and "Show fewer"', async () => {
    await mount({
      answer: (command) => (command === 'search_folders' ? [1, 2, 3, 4, 5, 6].map(folder) : [file(1)]),
    });
    await submit('hill');
    const rows = () => document.querySelectorAll('.results .file-row:has(.folder-badge)').length;
    expect(screen.getByRole('heading', { name: '6 folders' })).toBeTruthy();
    expect(rows()).toBe(4);
    await click(screen.getByRole('button', { name: 'Show all 6' }));
    expect(rows()).toBe(6);
    expect(screen.getByRole('button', { name: 'Show fewer' })).toBeTruthy();
    await type('hills');
    expect(rows()).toBe(4);
  });

  it('"Save search" names and stores the last request with the typed words, newest first, at most 12', async () => {
    const page = await mount({ answer: filesOnly([file(1)]) });
    window.localStorage.setItem('pindor-prefs-v1', '{}');
    const { updatePrefs } = page.mods;
    updatePrefs({
      savedSearches: Array.from({ length: 12 }, (_, i) => ({
        id: String(i),
        name: `old ${i}`,
        request: {},
        kinds: [],
      })),
    });
    await click(chip('Spreadsheets'));
    await click(chip('PDFs'));
    await submit('');
    await click(screen.getByRole('button', { name: 'Save search' }));
    const saved = prefs().savedSearches;
    expect(saved).toHaveLength(12);
    expect(saved[0]).toMatchObject({
      name: 'Spreadsheets, PDFs',
      kinds: ['spreadsheets', 'pdfs'],
      request: request({ extensions: expect.arrayContaining(['pdf', 'xlsx']) }),
    });
    expect(saved[11].name).toBe('old 10');
    expect(toastsShown()).toContainEqual({
      tone: 'success',
      title: 'Saved “Spreadsheets, PDFs”',
      description: "It's on Home for next time.",
    });
  });

  it('a failed search keeps the previous lists and says why', async () => {
    let fail = false;
    await mount({
      answer: (command) => {
        if (fail && command === 'search_files') throw new Error('database disk image is malformed');
        return command === 'search_files' ? [file(1)] : [];
      },
    });
    await submit('lease');
    fail = true;
    await submit('leases');
    expect(shownFiles()).toEqual(['file-1.pdf']);
    expect(toastsShown()).toEqual([
      { tone: 'danger', title: "Search didn't finish", description: 'database disk image is malformed' },
    ]);
  });

  it.each([
    { indexing: false, text: 'Try fewer words, a different file type or a wider time range.' },
    { indexing: true, text: 'Pindor is still indexing your folders. Try again in a moment, or use fewer words.' },
  ])('"No matches" while indexing $indexing', async ({ indexing, text }) => {
    await mount({ indexing });
    await submit('nothing');
    expect(screen.getByText('No matches')).toBeTruthy();
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Clear filters' })).toBeNull();
  });

  it('the full file list marks the open file; "Still indexing" shows while a pass runs', async () => {
    await mount({ indexing: true, answer: filesOnly([file(1), file(2)]) });
    await submit('file');
    expect(screen.getByRole('heading', { name: '2 files' })).toBeTruthy();
    expect(screen.getByText('Still indexing, more may appear')).toBeTruthy();
    const row = screen.getByRole('button', { name: /file-2\.pdf/ });
    fireEvent.click(row, { detail: 1 });
    await flush();
    expect(row.getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('dialog', { name: 'file-2.pdf' })).toBeTruthy();
  });

  it('with no scan roots: only the prompt, and nothing is sent', async () => {
    const page = await mount({ roots: [], intent: { query: 'x', nonce: 1 } });
    expect(page.sent()).toEqual([]);
    expect(screen.getByText('Pick a folder to search')).toBeTruthy();
    await click(screen.getByRole('button', { name: 'Choose folders' }));
    expect(page.navigation.go).toHaveBeenCalledWith('settings');
  });

  it('the tips name the Linux shortcut off a Mac', async () => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('Linux x86_64');
    await mount();
    expect(screen.getByRole('heading', { name: 'Tips' }).parentElement!.textContent).toContain(
      'Press Ctrl+Shift+Space anywhere to search without opening this window.',
    );
    expect(document.activeElement).toBe(field());
  });
});
