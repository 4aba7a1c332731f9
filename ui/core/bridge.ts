// The one module that knows the shape of the object the window shell injects
// into every page of its own URL scheme. Everything else goes through
// invokeCommand and the helpers built on it.

export interface ShellEvent {
  event: string;
  payload: unknown;
}

interface InjectedBridge {
  readonly label: string;
  /** The desktop's double-click time in milliseconds, as the shell read it when the page loaded. */
  readonly doubleClickTime?: number;
  invoke(command: string, args: object): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent) => void): Promise<() => void>;
  channel(callback: (message: unknown) => void): number;
}

declare global {
  interface Window {
    __PINDOR__?: InjectedBridge;
  }
}

// Taken once: the shell injects the object at document start, so whether it
// exists when this module loads holds for the life of the page.
const injected: InjectedBridge | undefined = typeof window === 'undefined' ? undefined : window.__PINDOR__;

export function bridgePresent(): boolean {
  return injected !== undefined;
}

/** The window's label, read without a request; null outside the desktop app. */
export function bridgeLabel(): string | null {
  return injected ? injected.label : null;
}

/** The desktop's double-click time the shell gave the page, in milliseconds; null when none. */
export function bridgeDoubleClickTime(): number | null {
  const ms = injected?.doubleClickTime;
  return typeof ms === 'number' && Number.isFinite(ms) && ms > 0 ? ms : null;
}

const OUTSIDE_DESKTOP = 'This works in the Pindor desktop app.';

/** Application commands and module commands ("plugin:<module>|<command>"). */
export function bridgeInvoke(command: string, args: object): Promise<unknown> {
  if (!injected) return Promise.reject(new Error(OUTSIDE_DESKTOP));
  return injected.invoke(command, args);
}

/** Subscribes through the module command "plugin:event|listen". */
export function bridgeListen(event: string, handler: (event: ShellEvent) => void): Promise<() => void> {
  if (!injected) return Promise.reject(new Error(OUTSIDE_DESKTOP));
  return injected.listen(event, handler);
}

/**
 * A callback the backend may call many times during one command (download
 * progress); pass the returned id as the command's argument.
 */
export function bridgeChannel(callback: (message: unknown) => void): number {
  if (!injected) throw new Error(OUTSIDE_DESKTOP);
  return injected.channel(callback);
}
