import { memo, type KeyboardEvent, type MouseEvent } from 'react';
import { folderTrail, formatRelativeDay, type FileRecord } from '../../core';
import { Button, classNames, keyActs } from '../../kit';
import { armDoubleClick } from './doubleClick';
import { FavoriteButton } from './FavoriteButton';
import { FileActions } from './FileActions';
import { FileBadge } from './FileBadge';
import { fromOwnControl } from './rowEvents';
import { sameFields } from './sameFields';

export interface FileRowProps {
  file: FileRecord;
  onSelect?: (file: FileRecord) => void;
  selected?: boolean;
  compact?: boolean;
}

/** The file's folder from its root and its day, the muted line of rows. */
export function fileLine(file: FileRecord): string {
  return `${folderTrail(file.path, file.source_root)} · ${formatRelativeDay(file.modified_at ?? file.created_at)}`;
}

function FileRowView({ file, onSelect, selected = false, compact = false }: FileRowProps) {
  const open = () => void FileActions.open(file);

  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    if (fromOwnControl(event)) return;
    // The second press of a double click opens this file, whatever the
    // first click put under the pointer.
    if (event.detail <= 1) armDoubleClick(event, open);
    onSelect?.(file);
  };
  const onDoubleClick = (event: MouseEvent<HTMLDivElement>) => {
    if (!fromOwnControl(event)) open();
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      // One press opens once: not again while Enter is held, nor for a second press within
      // the double-click time.
      if (keyActs(event)) open();
    } else if (event.key === ' ') {
      event.preventDefault(); // no page scroll
      onSelect?.(file);
    }
  };

  return (
    <div
      role="button"
      tabIndex={0}
      className={classNames('file-row', selected && 'selected', compact && 'compact')}
      aria-pressed={onSelect ? selected : undefined}
      onClick={onClick}
      onDoubleClick={onDoubleClick}
      onKeyDown={onKeyDown}
    >
      <FileBadge extension={file.extension} size={compact ? 34 : 40} />
      <div className="file-row-text">
        <strong className="ellipsis" title={file.name}>
          {file.name}
        </strong>
        <span className="muted small ellipsis" title={file.path}>
          {fileLine(file)}
        </span>
      </div>
      <div className="file-row-actions">
        <FavoriteButton path={file.path} />
        {!compact && (
          <Button variant="secondary" size="sm" className="row-secondary" onClick={() => void FileActions.reveal(file)}>
            Show in folder
          </Button>
        )}
        <Button variant={compact ? 'ghost' : 'primary'} size="sm" onClick={open}>
          Open
        </Button>
      </div>
    </div>
  );
}

/**
 * One file of a list. A row is drawn again only when its record's values or
 * its own properties change, so typing over a long list of results, or a new
 * search that answers many of the same files, leaves those rows alone.
 */
export const FileRow = memo(
  FileRowView,
  (before, after) =>
    sameFields(before.file, after.file) &&
    before.onSelect === after.onSelect &&
    before.selected === after.selected &&
    before.compact === after.compact,
);
