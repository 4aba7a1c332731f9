import { memo, type KeyboardEvent, type MouseEvent } from 'react';
import { Folder, Search } from 'lucide-react';
import {
  errorText,
  folderTrail,
  formatBytes,
  formatCount,
  formatRelativeDay,
  openFile,
  type FolderMatch,
} from '../../core';
import { Button, keyActs, toast } from '../../kit';
import { armDoubleClick } from './doubleClick';
import { fromOwnControl } from './rowEvents';
import { sameFields } from './sameFields';

export interface FolderRowProps {
  folder: FolderMatch;
  onSearchInside: (path: string) => void;
}

async function openFolder(path: string): Promise<void> {
  try {
    await openFile(path);
  } catch (failure) {
    toast.add({ title: "Couldn't open the folder", description: errorText(failure), tone: 'danger' });
  }
}

export function folderLine(folder: FolderMatch): string {
  const files = `${formatCount(folder.file_count)} ${folder.file_count === 1 ? 'file' : 'files'}`;
  const changed = formatRelativeDay(folder.latest_modified).toLowerCase();
  return `${folderTrail(folder.path, folder.source_root)} · ${files} · ${formatBytes(folder.size_bytes)} · changed ${changed}`;
}

function FolderRowView({ folder, onSearchInside }: FolderRowProps) {
  const open = () => void openFolder(folder.path);

  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    if (fromOwnControl(event)) return;
    // "Search inside" replaces this row; the second press of a double click
    // must open this folder, not act on the row that took its place.
    if (event.detail <= 1) armDoubleClick(event, open);
    onSearchInside(folder.path);
  };
  const onDoubleClick = (event: MouseEvent<HTMLDivElement>) => {
    if (!fromOwnControl(event)) open();
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget || event.key !== 'Enter') return;
    event.preventDefault();
    // As a file row: one press opens once.
    if (keyActs(event)) open();
  };

  return (
    <div
      role="button"
      tabIndex={0}
      className="file-row"
      onClick={onClick}
      onDoubleClick={onDoubleClick}
      onKeyDown={onKeyDown}
    >
      <span className="folder-badge" aria-hidden="true">
        <Folder size={22} />
      </span>
      <div className="file-row-text">
        <strong className="ellipsis" title={folder.name}>
          {folder.name}
        </strong>
        <span className="muted small ellipsis" title={folder.path}>
          {folderLine(folder)}
        </span>
      </div>
      <div className="file-row-actions">
        <Button
          variant="secondary"
          size="sm"
          className="row-secondary"
          icon={<Search size={15} aria-hidden="true" />}
          onClick={() => onSearchInside(folder.path)}
        >
          Search inside
        </Button>
        <Button size="sm" onClick={open}>
          Open
        </Button>
      </div>
    </div>
  );
}

/** One folder of the results, drawn again only when its values or its callback change. */
export const FolderRow = memo(
  FolderRowView,
  (before, after) => sameFields(before.folder, after.folder) && before.onSearchInside === after.onSearchInside,
);
