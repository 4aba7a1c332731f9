import { startTransition, useEffect, useLayoutEffect, useReducer, useRef, useState } from 'react';
import type { FileRecord } from '../../core';
import { FileRow } from './FileRow';

export interface FileListProps {
  files: FileRecord[];
  onSelect?: (file: FileRecord) => void;
  selectedPath?: string | null;
  compact?: boolean;
}

/** A row's height and the list's gap, full and compact (files.css). */
const ROW_GAP = 6;
const ROW_PITCH = 66 + ROW_GAP;
const COMPACT_ROW_PITCH = 52 + ROW_GAP;
const NO_FILES: FileRecord[] = [];
/**
 * Rows the first list draws before its place on the page is known: about
 * what a window shows below the search form, the filters and a folder card.
 */
const FIRST_GUESS = 5;
/**
 * The rows that filled the window below the latest list of each kind. A
 * list that appears (the results that take the tips' place) draws as many
 * in its first frame as were in view below the one before it.
 */
const inView = { full: FIRST_GUESS, compact: FIRST_GUESS };

/** Rows of `pitch` from the list's top to the window's bottom, and one more. */
function rowsInView(list: HTMLElement, pitch: number): number {
  const below = window.innerHeight - list.getBoundingClientRect().top;
  return Math.max(1, Math.ceil(below / pitch) + 1);
}

export function FileList({ files, onSelect, selectedPath, compact = false }: FileListProps) {
  // A new list of up to 150 files draws in its first frame only the rows
  // between its top and the window's bottom, and the rows below them once
  // that frame is on screen, in a render that gives way to typing. One spacer
  // of their height stands in for them meanwhile, so the list keeps its
  // length and the scroll position. A list that appears (the first results
  // after the tips) starts from no rows drawn, so it too draws only its first
  // rows in its first frame.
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

  // A new list draws as many rows as filled the window below the last one.
  // Its place is measured before the frame is painted (the frame lays the
  // page out anyway), and when it needs more rows they are drawn at once, in
  // that same frame: no empty row is ever on screen where a file belongs.
  const kind = compact ? 'compact' : 'full';
  const pitch = compact ? COMPACT_ROW_PITCH : ROW_PITCH;
  const place = useRef<HTMLDivElement>(null);
  const [, drawMore] = useReducer((count: number) => count + 1, 0);
  useLayoutEffect(() => {
    if (whole === files || !place.current) return;
    const drawn = inView[kind];
    inView[kind] = rowsInView(place.current, pitch);
    if (inView[kind] > drawn) drawMore();
  }, [files, whole, kind, pitch]);

  const first = inView[kind];
  const waiting = whole === files ? 0 : Math.max(0, files.length - first);
  const shown = waiting > 0 ? files.slice(0, first) : files;
  return (
    <div ref={place} className="file-list">
      {shown.map((file) => (
        <FileRow
          key={file.path}
          file={file}
          onSelect={onSelect}
          selected={selectedPath != null && file.path === selectedPath}
          compact={compact}
        />
      ))}
      {waiting > 0 && (
        <div className="file-list-spacer" style={{ height: waiting * pitch - ROW_GAP }} aria-hidden="true" />
      )}
    </div>
  );
}
