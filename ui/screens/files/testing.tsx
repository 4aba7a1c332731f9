// Shared set-up of the page tests: a page inside the kit, a navigation
// spy and a real index context over a fake bridge whose other answers come
// from the test (a value, a held promise, or a throw for a failure).
import type { ReactNode } from 'react';
import { act, render } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, vi } from 'vitest';
import { fakeBridge, loadFresh, type FakeBridge } from '../../core/testing';
import type { DashboardStats } from '../../core';
import type { SearchIntent } from '../shell/navigation';

export const ROOT = { id: 1, path: '/home/u/Documents', added_at: 1 };
const INDEX_COMMANDS = new Set(['list_scan_roots', 'dashboard_stats', 'index_status']);

export type Answer = (command: string, args: Record<string, unknown>) => unknown;

/** Fake timers and an en-US locale for every test of the file. */
export function pageTestClock() {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(navigator, 'languages', 'get').mockReturnValue(['en-US']);
  });
  afterEach(() => {
    vi.useRealTimers();
  });
}

export async function flush() {
  for (let i = 0; i < 6; i += 1) await act(() => vi.advanceTimersByTimeAsync(0));
}

async function loadModules() {
  await import('../../core/events');
  return {
    ...(await import('../search/SearchPage')),
    ...(await import('../home/HomePage')),
    ...(await import('../history/HistoryPage')),
    ...(await import('../../core')),
    ...(await import('../../kit')),
    ...(await import('../shell/navigation')),
  };
}

export type PageModules = Awaited<ReturnType<typeof loadModules>>;

export interface MountOptions {
  answer?: Answer;
  roots?: unknown[];
  stats?: Partial<DashboardStats>;
  indexing?: boolean;
  intent?: SearchIntent;
}

export async function mountPage(
  page: (mods: PageModules, intent?: SearchIntent) => ReactNode,
  { answer = () => [], roots = [ROOT], stats = {}, indexing = false, intent }: MountOptions = {},
) {
  let currentStats: DashboardStats = {
    folder_count: roots.length,
    file_count: 10,
    latest_indexed_at: null,
    total_size_bytes: 0,
    ...stats,
  };
  const bridge: FakeBridge = fakeBridge('main', (command, args) => {
    switch (command) {
      case 'list_scan_roots':
        return roots;
      case 'dashboard_stats':
        return currentStats;
      case 'index_status':
        return { indexing, checked_files: 0, current_folder: null, last_completed_at: null, errors: [] };
      default:
        return answer(command, args as Record<string, unknown>);
    }
  });
  const mods = await loadFresh(loadModules, { bridge });
  const navigation = { page: 'search' as const, go: vi.fn(), search: vi.fn() };
  // The page appears once the index context has loaded, as the shell's gate does it.
  function Ready({ intent: next }: { intent?: SearchIntent }) {
    return mods.useIndex().ready ? page(mods, next) : null;
  }
  const tree = (next?: SearchIntent) => (
    <mods.KitProvider theme="cobalt">
      <mods.NavigationContext.Provider value={navigation}>
        <mods.IndexProvider>
          <Ready intent={next} />
        </mods.IndexProvider>
      </mods.NavigationContext.Provider>
    </mods.KitProvider>
  );
  const view = render(tree(intent));
  await flush();
  const user = userEvent.setup({ delay: null, advanceTimers: (ms) => vi.advanceTimersByTime(ms) });
  return {
    bridge,
    mods,
    navigation,
    user,
    view,
    /** Hands the page a new intent, as the shell does. */
    async intend(next: SearchIntent) {
      view.rerender(tree(next));
      await flush();
    },
    /** Makes the index context read new totals and raise its counter. */
    async indexUpdated(next: Partial<DashboardStats> = {}) {
      currentStats = { ...currentStats, ...next };
      act(() => bridge.emit('index-updated'));
      await act(() => vi.advanceTimersByTimeAsync(1000));
      await flush();
    },
    /** The commands sent since the last call, index commands left out. */
    sent() {
      const calls = bridge.invoke.mock.calls
        .map(([command, args]) => [command, args] as [string, Record<string, unknown>])
        .filter(([command]) => !INDEX_COMMANDS.has(command));
      bridge.invoke.mockClear();
      return calls;
    },
  };
}

export function toastsShown() {
  return [...document.querySelectorAll('.mrv-toast')].map((toast) => ({
    tone: toast.getAttribute('data-tone'),
    title: toast.querySelector('.mrv-toast-title')?.textContent ?? '',
    description: toast.querySelector('.mrv-toast-description')?.textContent ?? '',
  }));
}

/**
 * Loads core, the kit and `load`'s modules afresh over `bridge`, spies on the
 * toasts and renders `element` inside the real index context.
 */
export async function renderInIndex<T extends object>(
  bridge: FakeBridge,
  load: () => Promise<T>,
  element: (modules: T) => ReactNode,
) {
  const loaded = await loadFresh(
    async () => ({ ...(await import('../../core')), ...(await import('../../kit')), ...(await load()) }),
    { bridge },
  );
  const toasts = vi.spyOn(loaded.toast, 'add');
  render(<loaded.IndexProvider>{element(loaded)}</loaded.IndexProvider>);
  return { loaded, toasts };
}
