// Every request the interface makes of the backend goes through
// invokeCommand. On the desktop it is handed to the window shell; in an
// ordinary browser page it is answered from sample data (address flag
// "demo"), or with a harmless fallback, or refused.
import { bridgeInvoke, bridgeLabel, bridgePresent } from './bridge';
import { createDemo } from './demo';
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

const desktop = bridgePresent();

// The desktop page has no query part, and the flags only count without the
// bridge, so a stray flag can never switch the application into the demo.
const flags = new URLSearchParams(typeof location === 'undefined' ? '' : location.search);
const demoMode = !desktop && flags.has('demo');
const demo = demoMode ? createDemo({ fresh: flags.get('demo') === 'new', indexing: flags.has('indexing') }) : null;

// The browser tests read what the demo was asked (open_file, reveal_file, …)
// from the page as `window.pindorDemoRequests`.
if (demo && typeof window !== 'undefined') Object.assign(window, { pindorDemoRequests: demo.requests });

const DEMO_LATENCY_MS = 60;
export const OUTSIDE_DESKTOP = 'This works in the Pindor desktop app.';

export function isDesktop(): boolean {
  return desktop;
}

export function isDemo(): boolean {
  return demoMode;
}

export function isQuickWindow(): boolean {
  return desktop ? bridgeLabel() === 'quick' : flags.has('quick');
}

/** The text a screen shows for a failure: backend failures are already plain text. */
export function errorText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (
    typeof failure === 'object' &&
    failure !== null &&
    typeof (failure as { message?: unknown }).message === 'string'
  ) {
    return (failure as { message: string }).message;
  }
  return String(failure);
}

/**
 * Runs one command with its argument object. `fallback` is answered only in
 * a browser outside the demo; on the desktop a failure always reaches the
 * caller, so a broken backend never looks like an empty result.
 */
export function invokeCommand<T>(name: string, args?: object, fallback?: T): Promise<T> {
  if (!desktop) {
    if (demo) {
      return new Promise((resolve) =>
        setTimeout(() => resolve(demo.answer(name, { ...(args ?? {}) }) as T), DEMO_LATENCY_MS),
      );
    }
    if (fallback !== undefined) return Promise.resolve(fallback);
    return Promise.reject(new Error(OUTSIDE_DESKTOP));
  }
  return bridgeInvoke(name, args ?? {}) as Promise<T>;
}

export interface IndexEventHandlers {
  status: (status: IndexStatus) => void;
  updated: () => void;
}

/** Subscribes to "index-status" and "index-updated"; resolves to a function that ends both. */
export async function listenToIndexEvents({ status, updated }: IndexEventHandlers): Promise<() => void> {
  if (!desktop) return () => {};
  const { listen } = await import('./events');
  const stopStatus = await listen('index-status', (event) => status(event.payload as IndexStatus));
  let stopUpdated: () => void;
  try {
    stopUpdated = await listen('index-updated', () => updated());
  } catch (failure) {
    // Do not leave half a subscription behind.
    stopStatus();
    throw failure;
  }
  return () => {
    stopStatus();
    stopUpdated();
  };
}

// Fallbacks are built per call: a caller that edits its answer must not
// change the next one.
const emptyStatus = (): IndexStatus => ({
  indexing: false,
  checked_files: 0,
  current_folder: null,
  last_completed_at: null,
  errors: [],
});
const emptyStats = (): DashboardStats => ({
  folder_count: 0,
  file_count: 0,
  latest_indexed_at: null,
  total_size_bytes: 0,
});
const emptyInterpretation = (): SearchInterpretation => ({ keywords: null, extensions: [], rough_time: null });

export const listScanRoots = () => invokeCommand<ScanRoot[]>('list_scan_roots', {}, []);
export const addScanRoot = (path: string) => invokeCommand<ScanRoot[]>('add_scan_root', { path });
export const removeScanRoot = (id: number) => invokeCommand<ScanRoot[]>('remove_scan_root', { id });
export const findDuplicates = (limit = 50) => invokeCommand<DuplicateGroup[]>('find_duplicates', { limit }, []);
export const getIndexStatus = () => invokeCommand<IndexStatus>('index_status', {}, emptyStatus());
export const showMainWindow = () => invokeCommand<null>('show_main_window', {});
export const hideQuickWindow = () => invokeCommand<null>('hide_quick_window', {});
export const searchFolders = (request: SearchRequest) =>
  invokeCommand<FolderMatch[]>('search_folders', { request }, []);
export const searchFiles = (request: SearchRequest) => invokeCommand<FileRecord[]>('search_files', { request }, []);
export const interpretSearch = (description: string) =>
  invokeCommand<SearchInterpretation>('ai_interpret_search', { description }, emptyInterpretation());
export const recentFiles = (limit = 80) => invokeCommand<FileRecord[]>('recent_files', { limit }, []);
export const dashboardStats = () => invokeCommand<DashboardStats>('dashboard_stats', {}, emptyStats());
export const cleanupSuggestions = (limit = 8) =>
  invokeCommand<CleanupSuggestion[]>('cleanup_suggestions', { limit }, []);
export const aiCleanupSuggestions = (limit = 8) =>
  invokeCommand<CleanupSuggestion[]>('ai_cleanup_suggestions', { limit }, []);
export const executeSuggestion = (suggestion: CleanupSuggestion, remark?: string | null) =>
  invokeCommand<OrganizationAction>('execute_cleanup_suggestion', { suggestion, remark: remark ? remark : null });
export const listOrganizationActions = () => invokeCommand<OrganizationAction[]>('list_organization_actions', {}, []);
export const revertOrganizationAction = (id: number) =>
  invokeCommand<OrganizationAction[]>('revert_organization_action', { id }, []);
export const revealFile = (path: string) => invokeCommand<null>('reveal_file', { path });
export const openFile = (path: string) => invokeCommand<null>('open_file', { path });
export const suggestedFolders = () => invokeCommand<SuggestedFolder[]>('suggested_folders', {}, []);
export const filesByPaths = (paths: string[]) => invokeCommand<FileRecord[]>('files_by_paths', { paths }, []);
export const mcpCommand = () => invokeCommand<string>('mcp_command', {}, '');
