import { invokeCommand } from './commands';

export interface AvailableUpdate {
  version: string;
  /** Release notes. */
  body?: string | null;
  [key: string]: unknown;
}

/** An offered update, or null when the application is up to date. */
export async function check(): Promise<AvailableUpdate | null> {
  const update = await invokeCommand<AvailableUpdate | null | undefined>('plugin:updater|check', {});
  return update ?? null;
}

/** Completes once the update is installed. */
export async function downloadAndInstall(): Promise<void> {
  await invokeCommand<unknown>('plugin:updater|download_and_install', {});
}
