// Calls the interface makes of the window shell's own modules. They are
// module commands, which the shell runs only when the window's access list
// allows them; outside the desktop app they fail like any command without a
// fallback.
import { invokeCommand, isDesktop } from './commands';
import type { AvailableUpdate } from './updater';

export const FOLDER_DIALOG_TITLE = 'Choose a folder for Pindor to search';

/** The application's version text. */
export function appVersion(): Promise<string> {
  return invokeCommand<string>('plugin:app|version', {});
}

/** The native folder dialog: the chosen path, or a non-text value when cancelled. */
export function openFolderDialog(title: string = FOLDER_DIALOG_TITLE): Promise<unknown> {
  return invokeCommand<unknown>('plugin:dialog|open', { options: { directory: true, multiple: false, title } });
}

/** updates_enabled, asked only on the desktop; a failure counts as false. */
export async function updatesEnabled(): Promise<boolean> {
  if (!isDesktop()) return false;
  try {
    return (await invokeCommand<boolean>('updates_enabled', {})) === true;
  } catch {
    return false;
  }
}

// The updater and relaunch bindings are fetched on first use, so neither
// window loads them at start.
export async function checkForUpdate() {
  return (await import('./updater')).check();
}

export async function downloadAndInstallUpdate(update: AvailableUpdate): Promise<void> {
  return (await import('./updater')).downloadAndInstall(update);
}

export async function relaunch(): Promise<void> {
  return (await import('./relaunch')).relaunch();
}

/** The event the shell dispatches on `window` before it shows a hidden window again. */
export const WINDOW_SHOWING_EVENT = 'pindor-window-showing';

type ShowingEvent = CustomEvent<{ waitUntil?: (done: Promise<unknown>) => void } | null>;

/**
 * Calls `handler` each time the shell is about to show this window again,
 * before any key typed in it can arrive. The window appears once the promise
 * that `handler` returns has settled (the shell waits a short while at most).
 */
export function onWindowShowing(handler: () => Promise<unknown> | void): () => void {
  const listener = (event: Event) => {
    const done = handler();
    if (done) (event as ShowingEvent).detail?.waitUntil?.(done);
  };
  window.addEventListener(WINDOW_SHOWING_EVENT, listener);
  return () => window.removeEventListener(WINDOW_SHOWING_EVENT, listener);
}

/** The event by which a page tells the shell that its field has the focus and takes keys. */
export const FIELD_READY_EVENT = 'pindor-field-ready';
const FIELD_READY_FLAG = '__PINDOR_FIELD_READY__';

/**
 * Tells the shell that the page's field has the focus: the shell keeps the
 * keys typed into a window just created until then, which the page would
 * otherwise drop.
 */
export function announceFieldReady(): void {
  (window as unknown as Record<string, unknown>)[FIELD_READY_FLAG] = true;
  window.dispatchEvent(new Event(FIELD_READY_EVENT));
}
