import { describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { loadFresh } from './testing';

const KEY = 'pindor-prefs-v1';
const DEFAULTS = { onboarded: false, favorites: [], recentQueries: [], savedSearches: [] };

// The record is read once when the module loads, so each case loads a fresh copy.
async function loadPrefs(stored?: string) {
  if (stored !== undefined) localStorage.setItem(KEY, stored);
  return loadFresh(() => import('./prefs'));
}

describe('reading the stored record', () => {
  const saved = { id: '1765800000000', name: 'PDFs', request: { keywords: 'tax' }, kinds: ['pdfs'] };

  it.each([
    { stored: undefined, expected: DEFAULTS },
    { stored: 'not json {', expected: DEFAULTS },
    { stored: '[1, 2]', expected: DEFAULTS },
    { stored: '"text"', expected: DEFAULTS },
    { stored: 'null', expected: DEFAULTS },
    { stored: '42', expected: DEFAULTS },
    {
      stored: JSON.stringify({ onboarded: true, favorites: ['/a'] }),
      expected: { ...DEFAULTS, onboarded: true, favorites: ['/a'] },
    },
    {
      stored: JSON.stringify({ savedSearches: [saved], theme: 'kept' }),
      expected: { ...DEFAULTS, savedSearches: [saved], theme: 'kept' },
    },
    {
      // Fields of the wrong type take their default; the others stay.
      stored: JSON.stringify({ onboarded: 'yes', favorites: '/a', recentQueries: ['ok'], savedSearches: { 0: saved } }),
      expected: { ...DEFAULTS, recentQueries: ['ok'] },
    },
    {
      stored: JSON.stringify({ onboarded: true, favorites: ['/a', 7], recentQueries: null, savedSearches: ['x'] }),
      expected: { ...DEFAULTS, onboarded: true },
    },
  ])('$stored reads as $expected', async ({ stored, expected }) => {
    const prefs = await loadPrefs(stored);
    expect(prefs.getPrefs()).toStrictEqual(expected);
  });

  it('writes nothing back while reading', async () => {
    const stored = JSON.stringify({ onboarded: 1 });
    await loadPrefs(stored);
    expect(localStorage.getItem(KEY)).toBe(stored);
  });

  it('reads the default record when storage throws', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    const prefs = await loadPrefs();
    expect(prefs.getPrefs()).toStrictEqual(DEFAULTS);
  });
});

describe('updatePrefs', () => {
  it('lays a partial record over the current one and writes it whole, unknown keys included', async () => {
    const prefs = await loadPrefs(JSON.stringify({ favorites: ['/a'], windowWidth: 900 }));
    prefs.updatePrefs({ onboarded: true });
    const expected = { ...DEFAULTS, favorites: ['/a'], windowWidth: 900, onboarded: true };
    expect(prefs.getPrefs()).toStrictEqual(expected);
    expect(JSON.parse(localStorage.getItem(KEY)!)).toStrictEqual(expected);
  });

  it('replaces a damaged stored record at the first change', async () => {
    const prefs = await loadPrefs('{oops');
    prefs.updatePrefs((current) => ({ recentQueries: ['tax', ...current.recentQueries] }));
    expect(JSON.parse(localStorage.getItem(KEY)!)).toStrictEqual({ ...DEFAULTS, recentQueries: ['tax'] });
  });

  it('keeps the change in memory when the write fails', async () => {
    const prefs = await loadPrefs();
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    prefs.updatePrefs({ onboarded: true });
    expect(prefs.getPrefs().onboarded).toBe(true);
  });

  it('redraws screens that read the preferences', async () => {
    const prefs = await loadPrefs();
    const { result, unmount } = renderHook(() => prefs.usePrefs());
    act(() => prefs.toggleFavorite('/x'));
    expect(result.current.favorites).toEqual(['/x']);
    unmount();
  });
});

describe('toggleFavorite', () => {
  it('toggling twice removes the path again; an old favourite comes back first', async () => {
    const prefs = await loadPrefs(JSON.stringify({ favorites: ['/b', '/a'] }));
    prefs.toggleFavorite('/c');
    expect(prefs.getPrefs().favorites).toEqual(['/c', '/b', '/a']);
    prefs.toggleFavorite('/c');
    expect(prefs.getPrefs().favorites).toEqual(['/b', '/a']);
    prefs.toggleFavorite('/a');
    prefs.toggleFavorite('/a');
    expect(prefs.getPrefs().favorites).toEqual(['/a', '/b']);
  });

  it('keeps 200 favourites: the oldest falls off', async () => {
    const favorites = Array.from({ length: 200 }, (_, index) => `/f${index}`);
    const prefs = await loadPrefs(JSON.stringify({ favorites }));
    prefs.toggleFavorite('/new');
    const after = prefs.getPrefs().favorites;
    expect(after).toHaveLength(200);
    expect(after[0]).toBe('/new');
    expect(after).not.toContain('/f199');
  });
});

describe('rememberQuery', () => {
  it.each([
    { before: ['tax', 'lease'], text: '  Invoice  ', after: ['Invoice', 'tax', 'lease'] },
    { before: ['tax', 'Lease'], text: 'LEASE', after: ['LEASE', 'tax'] },
    { before: ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'], text: 'i', after: ['i', 'a', 'b', 'c', 'd', 'e', 'f', 'g'] },
    { before: ['a', 'b'], text: 'b', after: ['b', 'a'] },
  ])('$text after $before gives $after', async ({ before, text, after }) => {
    const prefs = await loadPrefs(JSON.stringify({ recentQueries: before }));
    prefs.rememberQuery(text);
    expect(prefs.getPrefs().recentQueries).toEqual(after);
  });

  it.each(['', '   ', '\t\n'])('ignores %j without writing', async (text) => {
    const prefs = await loadPrefs();
    const listener = vi.fn();
    const { unmount } = renderHook(() => {
      listener();
      return prefs.usePrefs();
    });
    listener.mockClear();
    prefs.rememberQuery(text);
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(listener).not.toHaveBeenCalled();
    unmount();
  });
});
