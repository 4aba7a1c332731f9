import { addScanRoot, isDesktop, openFolderDialog, type ScanRoot } from '../../core';

export const FOLDERS_OUTSIDE_DESKTOP = 'Choosing folders works in the Pindor desktop app.';

/** The folder dialog, then the chosen folder added: the new root list, or null when cancelled. */
export async function chooseAndAddFolder(): Promise<ScanRoot[] | null> {
  if (!isDesktop()) throw new Error(FOLDERS_OUTSIDE_DESKTOP);
  const chosen = await openFolderDialog();
  if (typeof chosen !== 'string' || chosen === '') return null;
  return addScanRoot(chosen);
}
