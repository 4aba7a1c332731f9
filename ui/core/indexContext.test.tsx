import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, held, loadFresh, type FakeBridge } from './testing';
import type { IndexContextValue } from './indexContext';

const ROOTS = [{ id: 1, path: '/home/u/Documents', added_at: 1 }];
const stats = (file_count: number) => ({ folder_count: 1, file_count, latest_indexed_at: 5, total_size_bytes: 9 });
const STATUS = { indexing: true, checked_files: 3, current_folder: '/home/u', last_completed_at: null, errors: [] };

function backend(overrides: Record<string, (args: object) => unknown> = {}) {
  let files = 10;
  const answers: Record<string, (args: object) => unknown> = {
    list_scan_roots: () => ROOTS,
    dashboard_stats: () => stats(files++),
    index_status: () => STATUS,
    ...overrides,
  };
  return (command: string, args: object) => {
    const answer = answers[command];
    if (!answer) throw new Error(`unexpected ${command}`);
    return answer(args);
  };
}

const commandsSent = (bridge: FakeBridge) => bridge.invoke.mock.calls.map(([command]) => command as string);

async function mount(bridge: FakeBridge) {
  // The event module loads on first use; loaded here, that use takes no real time.
  const { IndexProvider, useIndex } = await loadFresh(
    async () => {
      await import('./events');
      return import('./indexContext');
    },
    { bridge },
  );
  const seen: IndexContextValue[] = [];
  function Probe() {
    seen.push(useIndex());
    return null;
  }
  const tree = () => (
    <IndexProvider>
      <Probe />
    </IndexProvider>
  );
  const view = render(tree());
  await flush();
  return { ...view, seen, latest: () => seen[seen.length - 1], again: () => view.rerender(tree()) };
}

// Lets answers, the lazily loaded event module and effects run.
async function flush() {
  for (let i = 0; i < 5; i += 1) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
  }
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('index context', () => {
  it('loads roots, totals and status once both event subscriptions are in place', async () => {
    const bridge = fakeBridge('main', backend());
    // The subscription answers only when the test says so.
    const subscribed = held<void>();
    const listen = bridge.listen.getMockImplementation()! as (event: string, handler: never) => Promise<() => void>;
    bridge.listen.mockImplementation(async (event: string, handler: never) => {
      await subscribed.promise;
      return listen(event, handler);
    });
    const { latest } = await mount(bridge);
    expect(commandsSent(bridge)).toEqual([]);
    expect(latest().ready).toBe(false);

    subscribed.resolve();
    await flush();
    expect(bridge.listeners('index-status')).toBe(1);
    expect(bridge.listeners('index-updated')).toBe(1);
    expect(commandsSent(bridge).sort()).toEqual(['dashboard_stats', 'index_status', 'list_scan_roots']);
    expect(latest()).toMatchObject({ ready: true, roots: ROOTS, stats: stats(10), indexing: STATUS, indexVersion: 0 });
  });

  it('still loads when subscribing fails', async () => {
    const bridge = fakeBridge('main', backend());
    bridge.listen.mockRejectedValue(new Error('no events'));
    const { latest } = await mount(bridge);
    expect(latest()).toMatchObject({ ready: true, roots: ROOTS });
  });

  it('a burst of updates 300 ms apart rises once, 1,000 ms after the last, then re-reads the totals', async () => {
    const bridge = fakeBridge('main', backend());
    const { latest } = await mount(bridge);
    bridge.invoke.mockClear();
    for (let i = 0; i < 3; i += 1) {
      act(() => bridge.emit('index-updated'));
      await act(() => vi.advanceTimersByTimeAsync(300));
    }
    expect(latest().indexVersion).toBe(0);
    await act(() => vi.advanceTimersByTimeAsync(699));
    expect(latest().indexVersion).toBe(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(latest().indexVersion).toBe(1);
    expect(commandsSent(bridge)).toEqual(['dashboard_stats']);
    expect(latest().stats).toEqual(stats(11));
  });

  it('updates 1,500 ms apart rise twice; failing totals keep the old ones', async () => {
    let fail = false;
    const bridge = fakeBridge(
      'main',
      backend({
        dashboard_stats: () => {
          if (fail) throw new Error('locked');
          return stats(10);
        },
      }),
    );
    const { latest } = await mount(bridge);
    act(() => bridge.emit('index-updated'));
    await act(() => vi.advanceTimersByTimeAsync(1500));
    fail = true;
    act(() => bridge.emit('index-updated'));
    await act(() => vi.advanceTimersByTimeAsync(1500));
    expect(latest().indexVersion).toBe(2);
    expect(latest().stats).toEqual(stats(10));
  });

  it('takes each status event as it comes', async () => {
    const bridge = fakeBridge('main', backend());
    const { latest } = await mount(bridge);
    const done = { ...STATUS, indexing: false, checked_files: 40 };
    act(() => bridge.emit('index-status', done));
    expect(latest().indexing).toEqual(done);
  });

  it('a failing first load warns on the console and still becomes ready with nothing', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const bridge = fakeBridge('main', backend({ list_scan_roots: () => Promise.reject('database is locked') }));
    const { latest } = await mount(bridge);
    expect(latest()).toMatchObject({ ready: true, roots: [], stats: { file_count: 0, latest_indexed_at: null } });
    expect(warn).toHaveBeenCalledWith('Could not load the file index', 'database is locked');
  });

  // The sidebar and the gate draw the roots outside any page: what they get must be drawable.
  it.each([
    { reply: null, roots: [], failed: true },
    { reply: { id: 1 }, roots: [], failed: true },
    { reply: [{ id: 1, path: null, added_at: 1 }], roots: [], failed: false },
    { reply: [{ id: 1, path: null, added_at: 1 }, ...ROOTS, { id: 3 }, null], roots: ROOTS, failed: false },
  ])('a list_scan_roots reply $reply gives the roots $roots', async ({ reply, roots, failed }) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const bridge = fakeBridge('main', backend({ list_scan_roots: () => reply }));
    const { latest } = await mount(bridge);
    expect(latest()).toMatchObject({ ready: true, roots });
    expect(latest().stats).toEqual(failed ? expect.objectContaining({ file_count: 0 }) : stats(10));
    if (failed) expect(warn).toHaveBeenCalledWith('Could not load the file index', expect.any(Error));
    // A screen handing on a reply that is no list leaves the roots as they were.
    act(() => latest().setRoots(null as never));
    expect(latest().roots).toEqual(roots);
    act(() => latest().setRoots([...ROOTS, { id: 9, path: null } as never]));
    expect(latest().roots).toEqual(ROOTS);
  });

  it('refresh sets roots and totals together and hands its failure to the caller', async () => {
    let fail = false;
    const bridge = fakeBridge(
      'main',
      backend({
        list_scan_roots: () => {
          if (fail) throw new Error('gone');
          return ROOTS;
        },
      }),
    );
    const { latest } = await mount(bridge);
    fail = true;
    let failure: unknown;
    await act(() =>
      latest()
        .refresh()
        .catch((error: unknown) => void (failure = error)),
    );
    expect(String(failure)).toContain('gone');
    expect(latest().stats).toEqual(stats(10)); // untouched: the totals answered but roots did not
    fail = false;
    await act(() => latest().refresh());
    expect(latest().stats).toEqual(stats(12));
  });

  it('renews the value only when a part changes', async () => {
    const bridge = fakeBridge('main', backend());
    const { seen, again, latest } = await mount(bridge);
    const first = latest();
    // A re-render from above hands the same value object down.
    again();
    expect(seen.length).toBeGreaterThan(1);
    expect(latest()).toBe(first);
    act(() => first.setRoots([]));
    expect(latest()).not.toBe(first);
    expect(latest().roots).toEqual([]);
  });

  it('stops the subscriptions and the settle timer on unmount, also when subscribing resolves late', async () => {
    const bridge = fakeBridge('main', backend());
    const { unmount } = await mount(bridge);
    act(() => bridge.emit('index-updated'));
    unmount();
    expect(bridge.listeners('index-status') + bridge.listeners('index-updated')).toBe(0);
    bridge.invoke.mockClear();
    await vi.advanceTimersByTimeAsync(2000);
    expect(commandsSent(bridge)).toEqual([]);

    const late = fakeBridge('main', backend());
    const subscribed = held<void>();
    const listen = late.listen.getMockImplementation()! as (event: string, handler: never) => Promise<() => void>;
    late.listen.mockImplementation(async (event: string, handler: never) => {
      await subscribed.promise;
      return listen(event, handler);
    });
    const second = await mount(late);
    second.unmount();
    subscribed.resolve();
    await flush();
    expect(late.listeners('index-status') + late.listeners('index-updated')).toBe(0);
    expect(commandsSent(late)).toEqual([]);
  });

  it('fails outside the provider with its own message', async () => {
    const { useIndex } = await loadFresh(() => import('./indexContext'));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    function Outside() {
      useIndex();
      return null;
    }
    expect(() => render(<Outside />)).toThrow('useIndex must be used inside IndexProvider');
  });
});
