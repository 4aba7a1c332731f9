import { describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import {
  applyStoredAppearance,
  followStoredAppearance,
  getMode,
  getTheme,
  setMode,
  setTheme,
  subscribeAppearance,
  THEMES,
  useTheme,
} from './appearance';

const root = document.documentElement;

describe('applyStoredAppearance', () => {
  it.each([
    { stored: {}, defaults: {}, theme: 'cobalt', mode: 'system' },
    { stored: { 'mrv-theme': 'iris', 'mrv-mode': 'dark' }, defaults: {}, theme: 'iris', mode: 'dark' },
    { stored: { 'mrv-theme': 'Lagoon', 'mrv-mode': 'dim' }, defaults: {}, theme: 'cobalt', mode: 'system' },
    { stored: {}, defaults: { theme: 'amber', mode: 'light' }, theme: 'amber', mode: 'light' },
    { stored: { 'mrv-theme': 'lagoon' }, defaults: { theme: 'amber', mode: 'dark' }, theme: 'lagoon', mode: 'dark' },
    { stored: { 'mrv-theme': 'bogus' }, defaults: { theme: 'iris' }, theme: 'iris', mode: 'system' },
  ])('stored $stored with defaults $defaults gives $theme / $mode', ({ stored, defaults, theme, mode }) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    applyStoredAppearance(defaults);
    expect(root.getAttribute('data-theme')).toBe(theme);
    expect(root.getAttribute('data-mode')).toBe(mode);
  });

  it('never writes storage, and leaves an unknown stored value in place', () => {
    localStorage.setItem('mrv-theme', 'neon');
    applyStoredAppearance();
    expect(localStorage.getItem('mrv-theme')).toBe('neon');
    expect(localStorage.getItem('mrv-mode')).toBeNull();
  });

  it('notifies twice, theme first', () => {
    const seen: string[] = [];
    const stop = subscribeAppearance(() => seen.push(`${root.dataset.theme}/${root.dataset.mode ?? '-'}`));
    applyStoredAppearance();
    stop();
    expect(seen).toEqual(['cobalt/-', 'cobalt/system']);
  });

  it('fails on a given default that is unknown', () => {
    expect(() => applyStoredAppearance({ theme: 'neon' })).toThrow('Unknown theme "neon"');
  });

  it('works when storage throws on every access', () => {
    const getItem = vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    applyStoredAppearance();
    expect(getTheme()).toBe('cobalt');
    setTheme('amber', { persist: true });
    setMode('dark', { persist: true });
    expect(root.dataset.theme).toBe('amber');
    expect(root.dataset.mode).toBe('dark');
    expect(getItem).toHaveBeenCalled();
    expect(setItem).toHaveBeenCalled();
  });
});

// Another page of the application (the other window) writes the storage; this page hears of
// it through a storage event only.
describe('followStoredAppearance', () => {
  const fromOtherPage = (key: string | null, value: string | null) => {
    if (key === null) localStorage.clear();
    else if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
    window.dispatchEvent(new StorageEvent('storage', { key, newValue: value, storageArea: localStorage }));
  };

  it.each([
    { key: 'mrv-mode', value: 'dark', theme: 'cobalt', mode: 'dark' },
    { key: 'mrv-theme', value: 'lagoon', theme: 'lagoon', mode: 'light' },
    { key: 'mrv-mode', value: 'dim', theme: 'cobalt', mode: 'system' },
    { key: 'mrv-theme', value: null, theme: 'cobalt', mode: 'light' },
    { key: null, value: null, theme: 'cobalt', mode: 'system' },
  ])('a change of $key to $value gives $theme / $mode', ({ key, value, theme, mode }) => {
    localStorage.setItem('mrv-mode', 'light');
    applyStoredAppearance();
    const stop = followStoredAppearance();
    fromOtherPage(key, value);
    stop();
    expect([getTheme(), getMode()]).toEqual([theme, mode]);
  });

  it('tells the subscribers, ignores other keys, and stops when asked', () => {
    applyStoredAppearance();
    const listener = vi.fn();
    const unsubscribe = subscribeAppearance(listener);
    const stop = followStoredAppearance();
    fromOtherPage('pindor-prefs-v1', '{}');
    expect(listener).not.toHaveBeenCalled();
    fromOtherPage('mrv-mode', 'dark');
    expect(listener).toHaveBeenCalled();
    stop();
    fromOtherPage('mrv-mode', 'light');
    unsubscribe();
    expect(getMode()).toBe('dark');
  });
});

describe('setTheme and setMode', () => {
  it.each([
    { set: setTheme, name: 'lagoon', attribute: 'data-theme', key: 'mrv-theme' },
    { set: setMode, name: 'dark', attribute: 'data-mode', key: 'mrv-mode' },
  ])('$attribute: stores $name only with persist', ({ set, name, attribute, key }) => {
    set(name);
    expect(root.getAttribute(attribute)).toBe(name);
    expect(localStorage.getItem(key)).toBeNull();
    set(name, { persist: true });
    expect(localStorage.getItem(key)).toBe(name);
  });

  it.each([
    { set: setTheme, name: 'Lagoon', message: 'Unknown theme "Lagoon". Use one of: cobalt, lagoon, iris, amber' },
    { set: setTheme, name: '', message: 'Unknown theme "". Use one of: cobalt, lagoon, iris, amber' },
    { set: setMode, name: 'auto', message: 'Unknown mode "auto". Use light, dark or system.' },
    { set: setMode, name: 'Dark', message: 'Unknown mode "Dark". Use light, dark or system.' },
  ])('rejects $name before any effect', ({ set, name, message }) => {
    const listener = vi.fn();
    const stop = subscribeAppearance(listener);
    expect(() => set(name, { persist: true })).toThrow(new Error(message));
    stop();
    expect(listener).not.toHaveBeenCalled();
    expect(root.hasAttribute('data-theme') || root.hasAttribute('data-mode')).toBe(false);
    expect(localStorage.length).toBe(0);
  });

  it('re-applying the same value still notifies', () => {
    setMode('light');
    const listener = vi.fn();
    const stop = subscribeAppearance(listener);
    setMode('light');
    stop();
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it('calls subscribers in subscription order, once each, until they unsubscribe', () => {
    const calls: string[] = [];
    const a = () => calls.push('a');
    const b = () => calls.push('b');
    const stopA = subscribeAppearance(a);
    subscribeAppearance(a);
    const stopB = subscribeAppearance(b);
    setTheme('iris');
    stopA();
    setTheme('amber');
    stopB();
    setTheme('cobalt');
    expect(calls).toEqual(['a', 'b', 'b']);
  });
});

describe('reading the current appearance', () => {
  it.each([
    { theme: null, mode: null, expected: ['cobalt', 'system'] },
    { theme: 'neon', mode: 'dim', expected: ['cobalt', 'system'] },
    { theme: 'amber', mode: 'dark', expected: ['amber', 'dark'] },
  ])('attributes $theme/$mode read as $expected', ({ theme, mode, expected }) => {
    if (theme) root.setAttribute('data-theme', theme);
    if (mode) root.setAttribute('data-mode', mode);
    expect([getTheme(), getMode()]).toEqual(expected);
  });
});

describe('useTheme', () => {
  it('follows changes and offers the theme list', () => {
    const { result } = renderHook(() => useTheme());
    expect(result.current).toMatchObject({ theme: 'cobalt', mode: 'system', themes: THEMES });
    expect(result.current.themeInfo.amber.label).toBe('Amber');
    act(() => result.current.setTheme('iris'));
    act(() => result.current.setMode('dark'));
    expect(result.current).toMatchObject({ theme: 'iris', mode: 'dark' });
  });

  it('does not re-render when a notification changes nothing', () => {
    setTheme('lagoon');
    let renders = 0;
    renderHook(() => {
      renders += 1;
      return useTheme();
    });
    const before = renders;
    act(() => setTheme('lagoon'));
    expect(renders).toBe(before);
  });
});
