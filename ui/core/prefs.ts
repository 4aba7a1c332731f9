// The interface's own preferences, one JSON record in local storage. The
// backend never sees them.
import { useSyncExternalStore } from 'react';
import type { SearchRequest } from './types';

export const PREFS_KEY = 'pindor-prefs-v1';
const MAX_FAVORITES = 200;
const MAX_RECENT_QUERIES = 8;

export interface SavedSearch {
  id: string;
  name: string;
  request: SearchRequest;
  kinds: string[];
}

export interface Prefs {
  onboarded: boolean;
  favorites: string[];
  recentQueries: string[];
  savedSearches: SavedSearch[];
  /** Keys this version does not know stay in the record and are written back. */
  [unknownKey: string]: unknown;
}

function defaults(): Prefs {
  return { onboarded: false, favorites: [], recentQueries: [], savedSearches: [] };
}

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const isTextList = (value: unknown): value is string[] =>
  Array.isArray(value) && value.every((item) => typeof item === 'string');

// A hand-edited or damaged record must not put a value of the wrong type
// where the screens expect a list or a flag: such a field takes its default
// and the rest of the record stays as stored.
const FIELD_CHECKS: Record<keyof ReturnType<typeof defaults>, (value: unknown) => boolean> = {
  onboarded: (value) => typeof value === 'boolean',
  favorites: isTextList,
  recentQueries: isTextList,
  savedSearches: (value) => Array.isArray(value) && value.every(isPlainObject),
};

function read(): Prefs {
  let stored: unknown;
  try {
    const text = window.localStorage.getItem(PREFS_KEY);
    if (text === null) return defaults();
    stored = JSON.parse(text);
  } catch {
    return defaults();
  }
  // Only an object can be laid over the defaults; anything else counts as unreadable.
  if (!isPlainObject(stored)) return defaults();
  const record: Prefs = { ...defaults(), ...stored };
  const fallback = defaults();
  for (const [field, valid] of Object.entries(FIELD_CHECKS)) {
    if (!valid(record[field])) record[field] = fallback[field as keyof typeof fallback];
  }
  return record;
}

let current: Prefs = read();
const subscribers = new Set<() => void>();

export function getPrefs(): Prefs {
  return current;
}

export type PrefsChange = Partial<Prefs> | ((prefs: Prefs) => Partial<Prefs>);

export function updatePrefs(change: PrefsChange): void {
  const partial = typeof change === 'function' ? change(current) : change;
  current = { ...current, ...partial };
  try {
    window.localStorage.setItem(PREFS_KEY, JSON.stringify(current));
  } catch {
    // Storage full or disabled: the change still holds for this page.
  }
  for (const subscriber of [...subscribers]) subscriber();
}

function subscribe(listener: () => void): () => void {
  subscribers.add(listener);
  return () => {
    subscribers.delete(listener);
  };
}

export function usePrefs(): Prefs {
  return useSyncExternalStore(subscribe, getPrefs, getPrefs);
}

export function toggleFavorite(path: string): void {
  updatePrefs(({ favorites }) => ({
    favorites: favorites.includes(path)
      ? favorites.filter((favorite) => favorite !== path)
      : [path, ...favorites].slice(0, MAX_FAVORITES),
  }));
}

export function rememberQuery(text: string): void {
  const query = text.trim();
  if (query === '') return;
  const folded = query.toLowerCase();
  updatePrefs(({ recentQueries }) => ({
    recentQueries: [query, ...recentQueries.filter((entry) => entry.toLowerCase() !== folded)].slice(
      0,
      MAX_RECENT_QUERIES,
    ),
  }));
}
