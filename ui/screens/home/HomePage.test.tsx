import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { FileRecord } from '../../core';
import { flush, mountPage, ROOT, type MountOptions, pageTestClock } from '../files/testing';

const file = (id: number): FileRecord => ({
  id,
  path: `/home/u/Documents/file-${id}.pdf`,
  name: `file-${id}.pdf`,
  extension: 'pdf',
  size_bytes: 1000,
  created_at: null,
  modified_at: 1_700_000_000,
  indexed_at: 1_700_000_000,
  source_root: ROOT.path,
});

const mount = (options: MountOptions = {}) => mountPage((mods) => <mods.HomePage />, options);
const storePrefs = (prefs: object) => window.localStorage.setItem('pindor-prefs-v1', JSON.stringify(prefs));
const commands = (page: Awaited<ReturnType<typeof mount>>, name: string) =>
  page.sent().filter(([command]) => command === name);

pageTestClock();

describe('greeting and lead line', () => {
  it.each([
    { time: '11:59', heading: 'Good morning.' },
    { time: '12:00', heading: 'Good afternoon.' },
    { time: '17:59', heading: 'Good afternoon.' },
    { time: '18:00', heading: 'Good evening.' },
  ])('at $time local time: "$heading"', async ({ time, heading }) => {
    // Noon in the page's zone, whatever zone the machine is in.
    vi.setSystemTime(new Date(`2026-03-02T${time}:00`));
    await mount();
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe(heading);
    await vi.advanceTimersByTimeAsync(3 * 3_600_000);
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe(heading);
  });

  it.each([
    { stats: { file_count: 0, folder_count: 2 }, line: 'Pindor is indexing your folders. Results appear as it goes.' },
    { stats: { file_count: 1, folder_count: 1 }, line: '1 files across 1 folder are ready to search.' },
    {
      stats: { file_count: 18_432, folder_count: 12_000 },
      line: '18,432 files across 12000 folders are ready to search.',
    },
  ])('lead line for $stats', async ({ stats, line }) => {
    await mount({ stats });
    expect(document.querySelector('.home-hero > p')!.textContent).toBe(line);
  });
});

describe('what each shortcut hands to Search', () => {
  it.each([
    { press: 'Changed today', criteria: { time: 'today' } },
    { press: 'This week', criteria: { time: 'last week' } },
    { press: 'PDFs', criteria: { kinds: ['pdfs'] } },
    { press: 'Spreadsheets', criteria: { kinds: ['spreadsheets'] } },
    { press: 'Documents', criteria: { kinds: ['documents'] } },
    { press: 'Images', criteria: { kinds: ['images'] } },
    { press: 'See all', criteria: { time: 'last week' } },
    { press: 'Search now', criteria: {} },
    { press: 'Search', criteria: { query: '' } },
    { press: 'old lease', criteria: { query: 'old lease' } },
    {
      press: 'Hillside sheets',
      criteria: { query: 'hillside', kinds: ['spreadsheets'], time: 'last week', folder: '/home/u/Documents' },
    },
    {
      press: 'March',
      criteria: { query: '', kinds: [], time: 'custom range', folder: '', from: '2026-03-02', to: '2026-03-09' },
    },
  ])('"$press"', async ({ press, criteria }) => {
    storePrefs({
      recentQueries: ['old lease'],
      savedSearches: [
        {
          id: '2',
          name: 'Hillside sheets',
          request: {
            keywords: 'hillside',
            extensions: ['xlsx'],
            folder_path: '/home/u/Documents',
            rough_time: 'last week',
            limit: 150,
          },
          kinds: ['spreadsheets'],
        },
        {
          id: '1',
          name: 'March',
          request: {
            keywords: '',
            extensions: [],
            folder_path: '',
            rough_time: 'custom range',
            date_from: new Date(2026, 2, 2).getTime() / 1000,
            date_to: new Date(2026, 2, 9, 23, 59, 59).getTime() / 1000,
            limit: 150,
          },
          kinds: [],
        },
      ],
    });
    const page = await mount();
    fireEvent.click(screen.getByRole('button', { name: new RegExp(`^\\s*${press}$`) }));
    expect(page.navigation.search.mock.calls).toEqual([[criteria]]);
  });

  it('submits the typed text, and the field has the focus', async () => {
    const page = await mount();
    const field = screen.getByRole('searchbox', { name: 'Search your files' });
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: 'drainage estimate' } });
    fireEvent.submit(field.closest('form')!);
    expect(page.navigation.search).toHaveBeenCalledWith({ query: 'drainage estimate' });
  });

  it('shows only the first 5 recent queries, each kept on one line with its separator', async () => {
    storePrefs({ recentQueries: ['a1', 'a2', 'a3', 'a4', 'a5', 'a6', 'a7'] });
    await mount();
    const line = document.querySelector('.recent-queries')!;
    expect(line.textContent!.replace(/\s+/g, ' ').trim()).toBe('Recent: a1 · a2 · a3 · a4 · a5');
    expect([...line.querySelectorAll('.recent-query')].map((entry) => entry.textContent)).toEqual([
      'a1',
      ' · a2',
      ' · a3',
      ' · a4',
      ' · a5',
    ]);
  });
});

describe('lists', () => {
  it('asks only the first 8 favourites; one that left the index is not replaced by the ninth', async () => {
    const favorites = Array.from({ length: 20 }, (_, i) => `/home/u/Documents/file-${i + 1}.pdf`);
    storePrefs({ favorites });
    const page = await mount({
      answer: (command, args) =>
        command === 'files_by_paths'
          ? (args.paths as string[])
              .filter((path) => !path.endsWith('-3.pdf'))
              .map((path) => file(Number(/(\d+)\.pdf/.exec(path)![1])))
          : [],
    });
    expect(commands(page, 'files_by_paths')).toEqual([['files_by_paths', { paths: favorites.slice(0, 8) }]]);
    const card = screen.getByRole('heading', { name: 'Favorites' }).closest('section')!;
    expect([...card.querySelectorAll('.file-row strong')].map((node) => node.textContent)).toEqual(
      [1, 2, 4, 5, 6, 7, 8].map((id) => `file-${id}.pdf`),
    );
  });

  it('reads recent files again only when the file total changes; a failure shows the empty card', async () => {
    let fail = false;
    const page = await mount({
      answer: (command) => {
        if (command !== 'recent_files') return [];
        if (fail) throw new Error('database is locked');
        return [file(1)];
      },
    });
    expect(commands(page, 'recent_files')).toEqual([['recent_files', { limit: 8 }]]);
    expect(screen.getByText('file-1.pdf')).toBeTruthy();
    await page.indexUpdated();
    expect(commands(page, 'recent_files')).toEqual([]);
    fail = true;
    await page.indexUpdated({ file_count: 11 });
    expect(commands(page, 'recent_files')).toEqual([['recent_files', { limit: 8 }]]);
    expect(screen.getByText('Nothing indexed yet')).toBeTruthy();
    expect(screen.getByText('Star a file in your results to keep it one click away.')).toBeTruthy();
  });

  it('a chosen file opens its details, and the row is never marked selected', async () => {
    await mount({ answer: (command) => (command === 'recent_files' ? [file(1)] : []) });
    const row = screen.getByRole('button', { name: /file-1\.pdf/ });
    fireEvent.click(row, { detail: 1 });
    await flush();
    expect(screen.getByRole('dialog', { name: 'file-1.pdf' })).toBeTruthy();
    expect(row.classList.contains('selected')).toBe(false);
  });

  it('shows the four totals', async () => {
    await mount({ stats: { folder_count: 3, file_count: 18_432, total_size_bytes: 61_200_000_000 } });
    expect([...document.querySelectorAll('.kpi-grid .ws-kpi')].map((card) => card.textContent)).toEqual([
      'Folders3Watched by Pindor',
      'Files indexed18,432',
      'Space covered57 GB',
      'Last indexedUnknown date',
    ]);
  });
});
