// The update check with its toasts, its quiet start-up form, and "Update and
// restart". Outside the desktop window, or in a build without an update
// channel, none of it asks anything or shows anything.
import { checkForUpdate, downloadAndInstallUpdate, errorText, relaunch, updatesEnabled } from '../../core';
import { toast } from '../../kit';

export const LAST_CHECK_KEY = 'pindor-last-update-check';
const QUIET_INTERVAL_MS = 86_400_000;
const NO_NOTES = 'Install it now; Pindor restarts in a few seconds.';

/** An update as the channel offers it. */
export type OfferedUpdate = NonNullable<Awaited<ReturnType<typeof checkForUpdate>>>;

// The channel installs the update it offered.
const install: (update: OfferedUpdate) => Promise<void> = downloadAndInstallUpdate;

/**
 * The stored time of the last successful check, in milliseconds. Anything
 * but decimal digits, or a time in the future, counts as missing: such a
 * value would otherwise hold the quiet check back for good.
 */
export function lastCheckTime(now: number): number {
  let stored: string | null;
  try {
    stored = window.localStorage.getItem(LAST_CHECK_KEY);
  } catch {
    return 0;
  }
  if (stored === null || !/^\d+$/.test(stored)) return 0;
  const time = Number(stored);
  return time > now ? 0 : time;
}

function storeCheckTime(now: number): void {
  try {
    window.localStorage.setItem(LAST_CHECK_KEY, String(now));
  } catch {
    // Without storage the next start simply checks again.
  }
}

function firstLine(notes: string | null | undefined): string {
  return (notes ?? '').split(/\r?\n/)[0].trim();
}

// One download and install per run of the page: a toast keeps its action
// after a press, so later presses, from this toast or another, do nothing
// while one runs and after it has installed.
let installing: 'idle' | 'running' | 'installed' = 'idle';

export async function updateAndRestart(update: OfferedUpdate): Promise<void> {
  if (installing !== 'idle') return;
  installing = 'running';
  toast.add({ title: 'Downloading the update…', tone: 'neutral' });
  try {
    await install(update);
    installing = 'installed';
    await relaunch();
  } catch (failure) {
    if (installing === 'running') installing = 'idle';
    toast.add({ title: "The update didn't install", description: errorText(failure), tone: 'danger' });
  }
}

export interface CheckOptions {
  quiet?: boolean;
}

/** One update check with its toasts; answers the offered version. */
export async function checkForUpdates({ quiet = false }: CheckOptions = {}): Promise<string | undefined> {
  if (!(await updatesEnabled())) return undefined;
  let update: OfferedUpdate | null;
  try {
    update = await checkForUpdate();
  } catch (failure) {
    if (!quiet) toast.add({ title: "Couldn't check for updates", description: errorText(failure), tone: 'warning' });
    return undefined;
  }
  storeCheckTime(Date.now());
  if (update) {
    toast.add({
      title: `Pindor ${update.version} is available`,
      description: firstLine(update.body) || NO_NOTES,
      tone: 'info',
      timeout: 0,
      action: { label: 'Update and restart', onClick: () => void updateAndRestart(update) },
    });
    return update.version;
  }
  if (!quiet) toast.add({ title: 'Pindor is up to date', tone: 'success' });
  return undefined;
}

/** The start-up check: only when the last successful one lies more than 24 hours back. */
export async function quietUpdateCheck(): Promise<void> {
  const now = Date.now();
  if (now - lastCheckTime(now) > QUIET_INTERVAL_MS) await checkForUpdates({ quiet: true });
}
