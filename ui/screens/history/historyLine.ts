import { baseName, formatDateTime, parentFolder, type OrganizationAction } from '../../core';

const files = (count: number) => `${count} ${count === 1 ? 'file' : 'files'}`;

/** "{date} · {n} files", and the folder that received the first file. */
export function historyLine(entry: OrganizationAction): string {
  const line = `${formatDateTime(entry.created_at)} · ${files(entry.files.length)}`;
  const first = entry.files[0];
  return first ? `${line} · to ${baseName(parentFolder(first.new_path))}` : line;
}

export function undoneText(count: number): string {
  return `${files(count)} ${count === 1 ? 'is' : 'are'} back where they were.`;
}
