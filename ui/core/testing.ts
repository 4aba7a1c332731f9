// Helpers for unit tests that need a fresh copy of a module, loaded with a
// given page address and, optionally, an injected window-shell bridge.
import { vi } from 'vitest';

export interface FakeBridge {
  label: string;
  invoke: ReturnType<typeof vi.fn>;
  listen: ReturnType<typeof vi.fn>;
  channel: ReturnType<typeof vi.fn>;
  /** Sends an event to the page's current subscribers of `event`. */
  emit(event: string, payload?: unknown): void;
  /** How many subscriptions to `event` are live. */
  listeners(event: string): number;
}

/**
 * A window-shell bridge whose answers come from `answer`: a value, or a
 * promise the test settles when it wants (see `held`); a thrown error or a
 * rejected promise is a failing command.
 */
export function fakeBridge(
  label = 'main',
  answer: (command: string, args: object) => unknown = () => null,
): FakeBridge {
  const handlers = new Map<string, Set<(event: { event: string; payload: unknown }) => void>>();
  return {
    label,
    invoke: vi.fn(async (command: string, args: object) => answer(command, args)),
    channel: vi.fn(() => 7),
    listen: vi.fn(async (event: string, handler: (event: { event: string; payload: unknown }) => void) => {
      const set = handlers.get(event) ?? new Set();
      handlers.set(event, set);
      set.add(handler);
      return () => {
        set.delete(handler);
      };
    }),
    emit(event, payload = null) {
      for (const handler of [...(handlers.get(event) ?? [])]) handler({ event, payload });
    },
    listeners(event) {
      return handlers.get(event)?.size ?? 0;
    },
  };
}

/** A promise with its settling functions, for answers a test holds back. */
export function held<T>() {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((done, fail) => {
    resolve = done;
    reject = fail;
  });
  return { promise, resolve, reject };
}

export async function loadFresh<T>(
  load: () => Promise<T>,
  { bridge, search = '' }: { bridge?: FakeBridge; search?: string } = {},
): Promise<T> {
  vi.resetModules();
  if (bridge) window.__PINDOR__ = bridge as unknown as Window['__PINDOR__'];
  else delete window.__PINDOR__;
  window.history.replaceState(null, '', `/${search}`);
  return load();
}
