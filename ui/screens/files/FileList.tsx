import { startTransition, useEffect, useState } from 'react';
import type { FileRecord } from '../../core';
import { FileRow } from './FileRow';

export interface FileListProps {
  files: FileRecord[];
  onSelect?: (file: FileRecord) => void;
  selectedPath?: string | null;
  compact?: boolean;
}

/** A row's height and the list's gap, full and compact (files.css). */
const ROW_PITCH = 66 + 6;
const COMPACT_ROW_PITCH = 52 + 6;
const NO_FILES: FileRecord[] = [];

/** Rows drawn with the list itself: more than the window can show at once. */
function firstRows(compact: boolean): number {
  const height = typeof window === 'undefined' ? 1000 : window.innerHeight;
  return Math.ceil(height / (compact ? COMPACT_ROW_PITCH : ROW_PITCH)) + 1;
}

export function FileList({ files, onSelect, selectedPath, compact = false }: FileListProps) {
  // A new list of up to 150 files draws in its first frame only the rows a
  // window can show, and the rows below them once that frame is on screen,
  // in a render that gives way to typing. Meanwhile empty slots of a row's
  // height stand in for them, so the list keeps its length and the scroll
  // position. A list that appears (the first results after the tips) starts
  // from no rows drawn, so it too draws only its first rows in its first frame.
  const [whole, setWhole] = useState<FileRecord[]>(NO_FILES);
  useEffect(() => {
    if (whole === files) return undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => startTransition(() => setWhole(files)), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [files, whole]);
  const first = firstRows(compact);
  const waiting = whole === files ? 0 : Math.max(0, files.length - first);
  const shown = waiting > 0 ? files.slice(0, first) : files;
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
