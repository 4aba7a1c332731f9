import { bridgeChannel } from './bridge';
import { invokeCommand } from './commands';

export interface AvailableUpdate {
  /** Handle of the pending update, passed back to install it. */
  rid: number;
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

/** Completes once `update` is installed; download events are not shown. */
export async function downloadAndInstall(update: AvailableUpdate): Promise<void> {
  const onEvent = bridgeChannel(() => {});
  await invokeCommand<unknown>('plugin:updater|download_and_install', { rid: update.rid, onEvent });
}
