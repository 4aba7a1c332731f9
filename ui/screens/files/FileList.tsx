import { useDeferredValue } from 'react';
import type { FileRecord } from '../../core';
import { FileRow } from './FileRow';

export interface FileListProps {
  files: FileRecord[];
  onSelect?: (file: FileRecord) => void;
  selectedPath?: string | null;
  compact?: boolean;
}

/** Rows drawn with the list itself; the rest follow in a render of their own. */
const FIRST_ROWS = 24;
const NO_FILES: FileRecord[] = [];

export function FileList({ files, onSelect, selectedPath, compact = false }: FileListProps) {
  // A new list of up to 150 files shows its first rows (more than a window
  // holds) in the next frame and draws the rows below them right after,
  // without holding up that frame. Meanwhile empty slots of a row's height
  // stand in for them, so the list keeps its length and the scroll position.
  // A list that appears (the first results after the tips) starts from no
  // rows drawn, so it too draws only its first rows in its first frame.
  const deferred = useDeferredValue(files, NO_FILES);
  const waiting = deferred === files ? 0 : Math.max(0, files.length - FIRST_ROWS);
  const shown = waiting > 0 ? files.slice(0, FIRST_ROWS) : files;
  return (
    <div className="file-list">
      {shown.map((file) => (
        <FileRow
          key={file.path}
          file={file}
          onSelect={onSelect}
          selected={selectedPath != null && file.path === selectedPath}
          compact={compact}
        />
      ))}
      {Array.from({ length: waiting }, (_, at) => (
        <div key={`slot-${at}`} className={compact ? 'file-row-slot compact' : 'file-row-slot'} aria-hidden="true" />
      ))}
    </div>
  );
}
