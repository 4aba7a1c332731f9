// Helpers for unit tests that need a fresh copy of a module, loaded with a
// given page address and, optionally, an injected window-shell bridge.
import { vi } from 'vitest';

export interface FakeBridge {
  label: string;
  invoke: ReturnType<typeof vi.fn>;
  listen: ReturnType<typeof vi.fn>;
  channel: ReturnType<typeof vi.fn>;
}

export function fakeBridge(label = 'main', answer: (command: string, args: object) => unknown = () => null): FakeBridge {
  return {
    label,
    invoke: vi.fn(async (command: string, args: object) => answer(command, args)),
    listen: vi.fn(async () => () => {}),
    channel: vi.fn(() => 7),
  };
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
