// The three things a user can do with a file from any row or sheet. Each
// reports its own failure as a toast and resolves normally.
import { errorText, openFile, revealFile, type FileRecord } from '../../core';
import { toast } from '../../kit';

// Each resolves to whether it succeeded, for callers that carry on only
// after a success; none of them rejects.
async function open(file: FileRecord): Promise<boolean> {
  try {
    await openFile(file.path);
    return true;
  } catch (failure) {
    toast.add({ title: "Couldn't open the file", description: errorText(failure), tone: 'danger' });
    return false;
  }
}

async function reveal(file: FileRecord): Promise<boolean> {
  try {
    await revealFile(file.path);
    return true;
  } catch (failure) {
    toast.add({ title: "Couldn't show the file", description: errorText(failure), tone: 'danger' });
    return false;
  }
}

async function copyPath(file: FileRecord): Promise<boolean> {
  try {
    // A page without a clipboard (or one that refuses) fails here like a refusal.
    const clipboard = navigator.clipboard;
    if (!clipboard) throw new Error('no clipboard');
    await clipboard.writeText(file.path);
  } catch {
    toast.add({ title: "Couldn't copy the path", tone: 'danger' });
    return false;
  }
  toast.add({ title: 'Path copied', tone: 'success' });
  return true;
}

export const FileActions = { open, reveal, copyPath } as const;
