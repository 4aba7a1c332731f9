// The one place where the main window learns what the index holds: roots and
// totals loaded at start, the indexer's progress and a change counter that
// rises once each burst of "index-updated" has settled.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { dashboardStats, getIndexStatus, listScanRoots, listenToIndexEvents } from './commands';
import { usableRoots } from './replies';
import type { DashboardStats, IndexStatus, ScanRoot } from './types';

export const EMPTY_STATS: DashboardStats = Object.freeze({
  folder_count: 0,
  file_count: 0,
  latest_indexed_at: null,
  total_size_bytes: 0,
});

export interface IndexContextValue {
  ready: boolean;
  roots: ScanRoot[];
  stats: DashboardStats;
  indexing: IndexStatus | null;
  indexVersion: number;
  setRoots: (roots: ScanRoot[]) => void;
  refresh: () => Promise<void>;
}

const SETTLE_MS = 1000;

/** What a first load or `refresh` fails with when list_scan_roots answers something that is no list. */
export const UNREADABLE_ROOTS = 'The list of folders came back unreadable.';

const IndexContext = createContext<IndexContextValue | null>(null);

export function IndexProvider({ children }: { children?: ReactNode }) {
  const [ready, setReady] = useState(false);
  const [roots, setStoredRoots] = useState<ScanRoot[]>([]);
  // A reply that is no list leaves the roots as they were.
  const setRoots = useCallback((reply: ScanRoot[]) => {
    const next = usableRoots(reply);
    if (next) setStoredRoots(next);
  }, []);
  const [stats, setStats] = useState<DashboardStats>(EMPTY_STATS);
  const [indexing, setIndexing] = useState<IndexStatus | null>(null);
  const [indexVersion, setIndexVersion] = useState(0);
  const alive = useRef(false);

  // Roots and totals are set together or not at all.
  const load = useCallback(async () => {
    const [reply, nextStats] = await Promise.all([listScanRoots(), dashboardStats()]);
    const nextRoots = usableRoots(reply);
    if (!nextRoots) throw new Error(UNREADABLE_ROOTS);
    if (!alive.current) return;
    setStoredRoots(nextRoots);
    setStats(nextStats);
  }, []);

  useEffect(() => {
    alive.current = true;
    let gone = false;
    let stop: (() => void) | null = null;
    let settle: ReturnType<typeof setTimeout> | undefined;

    const settled = () => {
      settle = undefined;
      setIndexVersion((version) => version + 1);
      dashboardStats().then(
        (next) => {
          if (!gone) setStats(next);
        },
        () => {
          // The totals keep their previous value; the counter has risen all the same.
        },
      );
    };

    // The first status and the first load are asked only once both
    // subscriptions are in place (or have failed): asked earlier, a pass
    // that ends in between would leave "Indexing…" and old totals on screen
    // until the next pass.
    const start = () => {
      if (gone) return;
      getIndexStatus().then(
        (status) => {
          if (!gone) setIndexing(status);
        },
        () => {},
      );
      load()
        .catch((failure: unknown) => {
          console.warn('Could not load the file index', failure);
        })
        .finally(() => {
          if (!gone) setReady(true);
        });
    };

    listenToIndexEvents({
      status: (status) => {
        if (!gone) setIndexing(status);
      },
      updated: () => {
        if (gone) return;
        clearTimeout(settle);
        settle = setTimeout(settled, SETTLE_MS);
      },
    }).then(
      (stopEvents) => {
        // A subscription that resolves after the provider went is ended at once.
        if (gone) stopEvents();
        else stop = stopEvents;
        start();
      },
      () => start(),
    );

    return () => {
      gone = true;
      alive.current = false;
      clearTimeout(settle);
      stop?.();
    };
  }, [load]);

  const value = useMemo<IndexContextValue>(
    () => ({ ready, roots, stats, indexing, indexVersion, setRoots, refresh: load }),
    [ready, roots, stats, indexing, indexVersion, setRoots, load],
  );
  return <IndexContext.Provider value={value}>{children}</IndexContext.Provider>;
}

export function useIndex(): IndexContextValue {
  const value = useContext(IndexContext);
  if (!value) throw new Error('useIndex must be used inside IndexProvider');
  return value;
}
