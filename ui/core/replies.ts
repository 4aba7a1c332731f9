// The replies that the window's own frame reads (the sidebar's folders, the first-run
// folders) checked before anything draws them: outside any page, one unexpected value
// would otherwise blank the whole window.
import { baseName } from './format';
import type { ScanRoot, SuggestedFolder } from './types';

const named = (entry: unknown): entry is { path: string } =>
  typeof entry === 'object' &&
  entry !== null &&
  typeof (entry as { path?: unknown }).path === 'string' &&
  (entry as { path: string }).path !== '';

/**
 * The scan roots of a list_scan_roots, add_scan_root or remove_scan_root reply; null when the
 * reply is no list. A root without a path can be neither shown nor searched and is left out.
 */
export function usableRoots(reply: unknown): ScanRoot[] | null {
  if (!Array.isArray(reply)) return null;
  const roots = reply.filter(named) as ScanRoot[];
  if (roots.length < reply.length) console.warn('Folders without a path were left out', reply);
  return roots;
}

/**
 * The first-run folder choices of a suggested_folders reply: none when it is no list; a
 * choice without a name is named after its folder.
 */
export function usableSuggestions(reply: unknown): SuggestedFolder[] {
  if (!Array.isArray(reply)) return [];
  return reply.filter(named).map((entry) => {
    const { name } = entry as { name?: unknown };
    return { ...entry, name: typeof name === 'string' && name !== '' ? name : baseName(entry.path) };
  });
}
