import { useSyncExternalStore } from 'react';

export const THEMES = ['cobalt', 'lagoon', 'iris', 'amber'] as const;
export type Theme = (typeof THEMES)[number];
export const DEFAULT_THEME: Theme = 'cobalt';

export const MODES = ['light', 'dark', 'system'] as const;
export type Mode = (typeof MODES)[number];
const DEFAULT_MODE: Mode = 'system';

export const THEME_INFO: Record<Theme, { label: string; description: string }> = {
  cobalt: { label: 'Cobalt', description: 'Clear, confident blue (OKLCH hue 262).' },
  lagoon: { label: 'Lagoon', description: 'Deep teal-green (OKLCH hue 178).' },
  iris: { label: 'Iris', description: 'Soft violet (OKLCH hue 292).' },
  amber: { label: 'Amber', description: 'Warm amber with warm greys (OKLCH hue 70).' },
};

const THEME_KEY = 'mrv-theme';
const MODE_KEY = 'mrv-mode';

export interface AppearanceOptions {
  persist?: boolean;
}

// The root attributes are the state; the store only keeps who to tell.
const subscribers = new Set<() => void>();

function isTheme(value: unknown): value is Theme {
  return typeof value === 'string' && (THEMES as readonly string[]).includes(value);
}

function isMode(value: unknown): value is Mode {
  return typeof value === 'string' && (MODES as readonly string[]).includes(value);
}

function rootElement(): HTMLElement | null {
  return typeof document === 'undefined' ? null : document.documentElement;
}

// Storage may be disabled or throw (private windows, quota): reads count as
// absent and writes are dropped, the page keeps working either way.
function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeStored(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Nothing to do: the choice still applies to this page.
  }
}

function notify(): void {
  for (const subscriber of [...subscribers]) subscriber();
}

export function getTheme(): Theme {
  const value = rootElement()?.getAttribute('data-theme');
  return isTheme(value) ? value : DEFAULT_THEME;
}

export function getMode(): Mode {
  const value = rootElement()?.getAttribute('data-mode');
  return isMode(value) ? value : DEFAULT_MODE;
}

export function setTheme(name: string, options: AppearanceOptions = {}): void {
  if (!isTheme(name)) {
    throw new Error(`Unknown theme "${name}". Use one of: ${THEMES.join(', ')}`);
  }
  const root = rootElement();
  if (!root) return;
  root.setAttribute('data-theme', name);
  if (options.persist) writeStored(THEME_KEY, name);
  notify();
}

export function setMode(name: string, options: AppearanceOptions = {}): void {
  if (!isMode(name)) {
    throw new Error(`Unknown mode "${name}". Use light, dark or system.`);
  }
  const root = rootElement();
  if (!root) return;
  root.setAttribute('data-mode', name);
  if (options.persist) writeStored(MODE_KEY, name);
  notify();
}

export function applyStoredAppearance(defaults: { theme?: string; mode?: string } = {}): void {
  const storedTheme = readStored(THEME_KEY);
  setTheme(isTheme(storedTheme) ? storedTheme : (defaults.theme ?? DEFAULT_THEME));
  const storedMode = readStored(MODE_KEY);
  setMode(isMode(storedMode) ? storedMode : (defaults.mode ?? DEFAULT_MODE));
}

/**
 * Keeps this page's appearance the one stored, as another page of the application changes it:
 * the quick window follows a theme or mode chosen in the main window at once. Storage events
 * reach only the pages that did not make the change; a cleared storage brings the defaults
 * back. Returns the stop function.
 */
export function followStoredAppearance(defaults: { theme?: string; mode?: string } = {}): () => void {
  if (typeof window === 'undefined') return () => {};
  const onStorage = (event: StorageEvent) => {
    if (event.key === null || event.key === THEME_KEY || event.key === MODE_KEY) applyStoredAppearance(defaults);
  };
  window.addEventListener('storage', onStorage);
  return () => window.removeEventListener('storage', onStorage);
}

export function subscribeAppearance(listener: () => void): () => void {
  subscribers.add(listener);
  return () => {
    subscribers.delete(listener);
  };
}

// One string snapshot, so a notification that changed nothing re-renders nobody.
function snapshot(): string {
  return `${getTheme()} ${getMode()}`;
}

function serverSnapshot(): string {
  return `${DEFAULT_THEME} ${DEFAULT_MODE}`;
}

export function useTheme() {
  const [theme, mode] = useSyncExternalStore(subscribeAppearance, snapshot, serverSnapshot).split(' ') as [Theme, Mode];
  return { theme, mode, setTheme, setMode, themes: THEMES, themeInfo: THEME_INFO };
}
