import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, held, loadFresh, type FakeBridge } from '../../core/testing';
import { FIELD_READY_EVENT, WINDOW_SHOWING_EVENT, type FileRecord } from '../../core';

const record = (name: string): FileRecord => ({
  id: name.length,
  path: `/home/u/Documents/${name}`,
  name,
  extension: 'txt',
  size_bytes: 1,
  created_at: null,
  modified_at: null,
  indexed_at: 1,
  source_root: '/home/u/Documents',
});
const rows = (n: number, prefix = 'file') => Array.from({ length: n }, (_, i) => record(`${prefix}${i}.txt`));

type Answer = (args: { request?: { keywords: string }; limit?: number; path?: string }) => unknown;

async function mount(answers: Partial<Record<string, Answer>> = {}) {
  const bridge = fakeBridge('quick', (command, args) => {
    const answer = answers[command];
    return answer ? answer(args as never) : null;
  });
  const { App } = await loadFresh(() => import('../shell/App'), { bridge });
  render(<App />);
  await flush();
  return { bridge, input: screen.getByRole('textbox', { name: 'Search your files' }) as HTMLInputElement };
}

async function flush(ms = 0) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
  await act(() => vi.advanceTimersByTimeAsync(0));
}

const sent = (bridge: FakeBridge) => bridge.invoke.mock.calls.map(([command, args]) => [command, args]);
const activeRow = () => document.querySelector('.quick-results .active')?.id ?? null;
const key = (key: string, extra: object = {}) =>
  fireEvent.keyDown(document.querySelector('.quick')!, { key, ...extra });

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('quick view', () => {
  // The shell keeps the keys typed into a window just created until the page says its field
  // can take them; said before the focus, they would still be lost.
  it('tells the shell once its field has the focus', async () => {
    let focusedWhenTold: Element | null | undefined;
    const told = () => {
      focusedWhenTold = document.activeElement;
    };
    window.addEventListener(FIELD_READY_EVENT, told);
    try {
      const { input } = await mount({ recent_files: () => [] });
      expect(focusedWhenTold).toBe(input);
      expect((window as unknown as Record<string, unknown>).__PINDOR_FIELD_READY__).toBe(true);
    } finally {
      window.removeEventListener(FIELD_READY_EVENT, told);
    }
  });

  it('types b, u, d within the pause as one search request', async () => {
    const { bridge, input } = await mount({ recent_files: () => rows(2), search_files: () => rows(1, 'bud') });
    expect(sent(bridge)).toEqual([['recent_files', { limit: 8 }]]);
    expect(screen.getByText('Recently changed')).toBeTruthy();
    for (const text of ['b', 'bu', 'bud']) {
      fireEvent.change(input, { target: { value: text } });
      await flush(100);
    }
    await flush(20);
    expect(sent(bridge).slice(1)).toEqual([['search_files', { request: { keywords: 'bud', limit: 8 } }]]);
    expect(screen.getByText('Best matches')).toBeTruthy();
    expect(screen.getAllByRole('option').map((row) => row.textContent)).toEqual([expect.stringContaining('bud0.txt')]);
  });

  it('blanks only load the recent files after the pause and never say "No matches"', async () => {
    const { bridge, input } = await mount({ recent_files: () => [], search_files: () => [] });
    fireEvent.change(input, { target: { value: '   ' } });
    await flush(119);
    expect(sent(bridge)).toHaveLength(1);
    await flush(1);
    expect(sent(bridge)[1]).toEqual(['recent_files', { limit: 8 }]);
    expect(screen.getByText('Recently changed')).toBeTruthy();
    expect(screen.queryByText('No matches')).toBeNull();
    fireEvent.change(input, { target: { value: 'zz' } });
    await flush(120);
    expect(screen.getByText('No matches')).toBeTruthy();
  });

  it('shows the latest query\u2019s answer whatever the order of arrival', async () => {
    const first = held<FileRecord[]>();
    const second = held<FileRecord[]>();
    const { input } = await mount({
      recent_files: () => [],
      search_files: ({ request }) => (request!.keywords === 'a' ? first.promise : second.promise),
    });
    fireEvent.change(input, { target: { value: 'a' } });
    await flush(120);
    fireEvent.change(input, { target: { value: 'ab' } });
    await flush(120);
    second.resolve(rows(1, 'ab'));
    await flush();
    first.resolve(rows(3, 'a'));
    await flush();
    expect(screen.getAllByRole('option').map((row) => row.id)).toEqual(['quick-0']);
    expect(screen.getByRole('option').textContent).toContain('ab0.txt');
  });

  it.each([
    { count: 0, keys: ['ArrowDown'], active: null },
    { count: 1, keys: ['ArrowDown', 'ArrowUp'], active: 'quick-0' },
    { count: 8, keys: ['ArrowUp'], active: 'quick-0' },
    { count: 8, keys: ['ArrowDown', 'ArrowDown'], active: 'quick-2' },
    { count: 8, keys: Array(9).fill('ArrowDown'), active: 'quick-7' },
  ])('$keys with $count rows leaves $active active', async ({ count, keys, active }) => {
    const { input } = await mount({ recent_files: () => rows(count) });
    for (const name of keys) key(name);
    expect(activeRow()).toBe(active);
    expect(input.getAttribute('aria-activedescendant')).toBe(active);
  });

  it.each([
    { press: { key: 'Enter' }, command: 'open_file', from: 'input' },
    { press: { key: 'Enter', ctrlKey: true }, command: 'reveal_file', from: 'input' },
    { press: { key: 'Enter', metaKey: true }, command: 'reveal_file', from: 'input' },
    { press: { key: 'Enter' }, command: 'open_file', from: 'logo button' },
  ])('$press on the $from acts on the active row, then hides', async ({ press, command, from }) => {
    const { bridge } = await mount({ recent_files: () => rows(3) });
    key('ArrowDown');
    const target = from === 'input' ? screen.getByRole('textbox') : screen.getByRole('button', { name: 'Open Pindor' });
    fireEvent.keyDown(target, press);
    await flush();
    expect(sent(bridge).slice(1)).toEqual([
      [command, { path: rows(3)[1].path }],
      ['hide_quick_window', {}],
    ]);
  });

  // The Control and Shift of the shortcut that hides the window reach the page first; left
  // unhandled, WebKit handed them back to the hidden window and skipped the next showing's
  // first key.
  it('handles the modifier keys, so that no later key is skipped', async () => {
    await mount({ recent_files: () => [] });
    for (const modifier of ['Control', 'Shift', 'Alt', 'Meta']) expect(key(modifier)).toBe(false);
  });

  it('Escape and leaving the window hide it; the logo button shows the main window', async () => {
    const { bridge } = await mount({ recent_files: () => [] });
    // Handled, so that WebKit does not hand the key back to the window after hiding it: the
    // first key of the next showing was lost that way.
    expect(key('Escape')).toBe(false);
    fireEvent.blur(window);
    fireEvent.click(screen.getByRole('button', { name: 'Open Pindor' }));
    expect(
      sent(bridge)
        .slice(1)
        .map(([command]) => command),
    ).toEqual(['hide_quick_window', 'hide_quick_window', 'show_main_window']);
  });

  it('a failed open keeps the window with its toast; a failed reveal hides silently', async () => {
    const { bridge } = await mount({
      recent_files: () => rows(1),
      open_file: () => Promise.reject('This file was moved or deleted since it was indexed.'),
      reveal_file: () => Promise.reject('gone'),
    });
    key('Enter');
    await flush();
    expect(
      sent(bridge)
        .slice(1)
        .map(([command]) => command),
    ).toEqual(['open_file']);
    expect(document.querySelector('.mrv-toast-title')?.textContent).toBe("Couldn't open the file");
    key('Enter', { ctrlKey: true });
    await flush();
    expect(
      sent(bridge)
        .slice(2)
        .map(([command]) => command),
    ).toEqual(['reveal_file', 'hide_quick_window']);
    expect(document.querySelectorAll('.mrv-toast')).toHaveLength(1);
  });

  // The shell announces each new showing before the window appears and waits for the promise
  // handed to waitUntil; the rows on screen by then are the recent files.
  const announceShowing = () => {
    const waits: Promise<unknown>[] = [];
    window.dispatchEvent(
      new CustomEvent(WINDOW_SHOWING_EVENT, { detail: { waitUntil: (done: Promise<unknown>) => waits.push(done) } }),
    );
    return waits;
  };

  it('each showing empties the query and draws the recent files before it answers the shell', async () => {
    const recent = held<FileRecord[]>();
    let calls = 0;
    const { bridge, input } = await mount({
      recent_files: () => (++calls === 1 ? rows(1) : recent.promise),
      search_files: () => rows(1, 'found'),
    });
    fireEvent.change(input, { target: { value: 'x' } });
    await flush(120);
    const waits = announceShowing();
    expect(input.value).toBe('');
    expect(screen.getByText('Recently changed')).toBeTruthy();
    expect(waits).toHaveLength(1);
    let answered = false;
    void waits[0].then(() => (answered = true));
    await flush();
    expect(answered).toBe(false);
    recent.resolve(rows(2, 'recent'));
    await flush();
    expect(answered).toBe(true);
    expect(screen.getAllByRole('option').map((row) => row.querySelector('strong')?.textContent)).toEqual([
      'recent0.txt',
      'recent1.txt',
    ]);
    expect(sent(bridge).map(([command]) => command)).toEqual(['recent_files', 'search_files', 'recent_files']);
    expect(document.activeElement).toBe(input);
  });

  // The page heard of the focus after the first key of a showing and emptied the query: "abc"
  // read "bc".
  it('the window gaining focus keeps what was typed', async () => {
    const { bridge, input } = await mount({ recent_files: () => rows(1), search_files: () => rows(1, 'abc') });
    announceShowing();
    await flush();
    fireEvent.change(input, { target: { value: 'a' } });
    fireEvent.focus(window);
    await flush(120);
    expect(input.value).toBe('a');
    expect(document.activeElement).toBe(input);
    expect(sent(bridge).map(([command]) => command)).toEqual(['recent_files', 'recent_files', 'search_files']);
  });

  it.each([
    { when: 'in the pause', wait: 50 },
    { when: 'in flight', wait: 120 },
  ])('Enter $when acts on the first row of the new answer, not the rows on screen', async ({ wait }) => {
    const answer = held<FileRecord[]>();
    const { bridge, input } = await mount({ recent_files: () => rows(3, 'old'), search_files: () => answer.promise });
    fireEvent.change(input, { target: { value: 'new' } });
    await flush(wait);
    key('Enter');
    await flush(200);
    expect(sent(bridge).map(([command]) => command)).toEqual(['recent_files', 'search_files']);
    answer.resolve(rows(2, 'new'));
    await flush();
    expect(sent(bridge).slice(2)).toEqual([
      ['open_file', { path: rows(1, 'new')[0].path }],
      ['hide_quick_window', {}],
    ]);
  });

  it('Enter on a pending request that answers nothing or fails does nothing', async () => {
    let fail = false;
    const { bridge, input } = await mount({
      recent_files: () => rows(3, 'old'),
      search_files: () => (fail ? Promise.reject('locked') : []),
    });
    fireEvent.change(input, { target: { value: 'none' } });
    key('Enter');
    await flush(120);
    fail = true;
    fireEvent.change(input, { target: { value: 'fails' } });
    key('Enter');
    await flush(120);
    expect(sent(bridge).map(([command]) => command)).toEqual(['recent_files', 'search_files', 'search_files']);
  });
});
