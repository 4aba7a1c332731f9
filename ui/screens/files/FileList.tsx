import { startTransition, useEffect, useLayoutEffect, useReducer, useRef, useState, type CSSProperties } from 'react';
import { flushSync } from 'react-dom';
import type { FileRecord } from '../../core';
import { FileRow } from './FileRow';

export interface FileListProps {
  files: FileRecord[];
  onSelect?: (file: FileRecord) => void;
  selectedPath?: string | null;
  compact?: boolean;
}

/** How the rows of a list lie: from one row's top to the next one's, and a row's inner height. */
interface Rows {
  pitch: number;
  gap: number;
  /** The height inside a row's padding, which a row not yet laid out is given (files.css). */
  inner: number;
}

/**
 * What files.css makes of a row, full and compact, until a drawn row has been measured: the
 * badge between the row's padding and border, and the list's gap.
 */
const ESTIMATED: Record<Kind, Rows> = {
  full: { pitch: 66 + 6, gap: 6, inner: 40 },
  compact: { pitch: 52 + 6, gap: 6, inner: 34 },
};
type Kind = 'full' | 'compact';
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
/** How the latest drawn rows of each kind measured: the spacer's pitch and the rows' room. */
const measured: Record<Kind, Rows> = { ...ESTIMATED };

/** Rows of `pitch` from the list's top to the window's bottom, and one more. */
function rowsInView(list: HTMLElement, pitch: number): number {
  const below = window.innerHeight - list.getBoundingClientRect().top;
  return Math.max(1, Math.ceil(below / pitch) + 1);
}

/** How the list's first drawn row measures, or null while nothing is laid out. */
function measureRows(list: HTMLElement): Rows | null {
  const row = list.querySelector<HTMLElement>(':scope > .file-row');
  if (!row) return null;
  const height = row.getBoundingClientRect().height;
  if (!(height > 0)) return null;
  const style = getComputedStyle(row);
  const gap = parseFloat(getComputedStyle(list).rowGap) || 0;
  const inner = row.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
  return { pitch: height + gap, gap, inner: inner > 0 ? inner : 0 };
}

const same = (a: Rows, b: Rows) => a.pitch === b.pitch && a.gap === b.gap && a.inner === b.inner;

/** Keys that scroll the page when nothing that edits text has the focus. */
const SCROLL_KEYS = new Set(['End', 'Home', 'PageDown', 'PageUp', 'ArrowDown', 'ArrowUp', ' ']);

function editsText(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || target.matches('input, textarea, select');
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
  // The spacer's pitch is that of a drawn row, measured in the same pass, so
  // the list is as long before the rows below are drawn as after.
  const kind: Kind = compact ? 'compact' : 'full';
  const place = useRef<HTMLDivElement>(null);
  const [, drawAgain] = useReducer((count: number) => count + 1, 0);
  useLayoutEffect(() => {
    const list = place.current;
    if (whole === files || !list) return;
    const rows = measureRows(list);
    const remeasured = rows !== null && !same(rows, measured[kind]);
    if (rows) measured[kind] = rows;
    const drawn = inView[kind];
    inView[kind] = rowsInView(list, measured[kind].pitch);
    if (inView[kind] > drawn || remeasured) drawAgain();
  }, [files, whole, kind]);

  // Until the rows below are drawn, anything that scrolls the page draws
  // them at once, before the scroll: End lands at the list's real end, and
  // the spacer is never scrolled into view.
  const waiting = whole === files ? 0 : Math.max(0, files.length - inView[kind]);
  useEffect(() => {
    if (waiting === 0) return undefined;
    const drawAll = () => {
      flushSync(() => setWhole(files));
    };
    const onKey = (event: KeyboardEvent) => {
      if (SCROLL_KEYS.has(event.key) && !editsText(event.target)) drawAll();
    };
    // Wheels and fingers start scrolls of their own; a scroll that began
    // elsewhere (a scrollbar dragged, a field scrolled into view) draws them
    // in the frame it first moves the page.
    const passive = { capture: true, passive: true } as const;
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('wheel', drawAll, passive);
    window.addEventListener('touchstart', drawAll, passive);
    window.addEventListener('scroll', drawAll, passive);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('wheel', drawAll, passive);
      window.removeEventListener('touchstart', drawAll, passive);
      window.removeEventListener('scroll', drawAll, passive);
    };
  }, [waiting, files]);

  const rows = measured[kind];
  const shown = waiting > 0 ? files.slice(0, inView[kind]) : files;
  const spacer = waiting * rows.pitch - rows.gap;
  // Rows far below are laid out only when they scroll near (files.css); until
  // then they keep the room a drawn row takes.
  const style = { '--file-row-inner': `${rows.inner}px` } as CSSProperties;
  return (
    <div ref={place} className="file-list" style={style}>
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
        // A spacer of another height is another element: with reduced motion every
        // change of a property is a 1 ms transition, and a spacer that changed its
        // height would show its former one for a frame.
        <div key={spacer} className="file-list-spacer" style={{ height: spacer }} aria-hidden="true" />
      )}
    </div>
  );
}
