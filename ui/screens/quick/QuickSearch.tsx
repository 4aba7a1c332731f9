import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { flushSync } from 'react-dom';
import { Search } from 'lucide-react';
import {
  announceFieldReady,
  hideQuickWindow,
  LogoMark,
  onWindowShowing,
  recentFiles,
  revealFile,
  searchFiles,
  showMainWindow,
  type FileRecord,
} from '../../core';
import { classNames, keyActs } from '../../kit';
import { FileActions } from '../files/FileActions';
import { FileBadge } from '../files/FileBadge';
import { fileLine } from '../files/FileRow';
import { isMacPlatform } from '../shell/platform';
import './quick.css';

const PAUSE_MS = 120;
const LIMIT = 8;

const ignore = () => {};

/** The quick-search window: type, pick one of eight files, open or reveal it, gone. */
export function QuickSearch() {
  const [query, setQuery] = useState('');
  const [rows, setRows] = useState<FileRecord[]>([]);
  const [active, setActive] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const counter = useRef(0);
  const pause = useRef<ReturnType<typeof setTimeout>>(undefined);
  // Whether the latest request has not answered yet, and what Enter asked
  // for meanwhile: that waits for the answer instead of acting on the rows
  // still on screen from an earlier query.
  const pending = useRef(false);
  const deferred = useRef<{ reveal: boolean } | null>(null);

  const act = useCallback(async (file: FileRecord | undefined, reveal: boolean) => {
    if (!file) return;
    if (reveal) {
      await revealFile(file.path).catch(ignore);
    } else if (!(await FileActions.open(file))) {
      // The window stays with its toast; hidden, the toast would wait for
      // the next, unrelated showing.
      return;
    }
    hideQuickWindow().catch(ignore);
  }, []);

  // Settles once the answer for `text` is drawn, or dropped.
  const request = useCallback(
    (text: string): Promise<void> => {
      const ticket = ++counter.current;
      clearTimeout(pause.current);
      pending.current = true;
      deferred.current = null;
      const send = () => {
        const answer = text.trim() !== '' ? searchFiles({ keywords: text, limit: LIMIT }) : recentFiles(LIMIT);
        return answer.then(
          (files) => {
            if (ticket !== counter.current) return;
            pending.current = false;
            flushSync(() => {
              setRows(files);
              setActive(0);
            });
            const wanted = deferred.current;
            deferred.current = null;
            if (wanted) void act(files[0], wanted.reveal);
          },
          () => {
            if (ticket !== counter.current) return;
            pending.current = false;
            deferred.current = null;
          },
        );
      };
      if (text === '') return send();
      pause.current = setTimeout(send, PAUSE_MS);
      return Promise.resolve();
    },
    [act],
  );

  useEffect(() => {
    void request('');
    input.current?.focus();
    // The shell keeps the keys typed into the window just created until the field can take
    // them.
    announceFieldReady();
    // Each showing starts from an empty query over the recently changed files. The shell
    // announces it before the window appears; emptied on the focus instead, the query lost
    // the keys typed before the page heard of it.
    const stopShowing = onWindowShowing(() => {
      flushSync(() => setQuery(''));
      input.current?.focus();
      return request('');
    });
    const onFocus = () => {
      input.current?.focus();
    };
    const onBlur = () => {
      hideQuickWindow().catch(ignore);
    };
    window.addEventListener('focus', onFocus);
    window.addEventListener('blur', onBlur);
    return () => {
      stopShowing();
      window.removeEventListener('focus', onFocus);
      window.removeEventListener('blur', onBlur);
      clearTimeout(pause.current);
      counter.current += 1; // drop answers still in flight
    };
  }, [request]);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    switch (event.key) {
      case 'Escape':
        // Handled here: a key the page leaves unhandled is passed back to the window, which
        // by then is hidden, and WebKit then skipped the first key of the next showing.
        event.preventDefault();
        hideQuickWindow().catch(ignore);
        break;
      case 'Control':
      case 'Shift':
      case 'Alt':
      case 'Meta':
        // Handled for the same reason: the modifiers of the shortcut that hides the window
        // reach the page first, and one left unhandled made WebKit skip the next showing's
        // first key.
        event.preventDefault();
        break;
      case 'ArrowDown':
        event.preventDefault();
        setActive((index) => Math.max(0, Math.min(index + 1, rows.length - 1)));
        break;
      case 'ArrowUp':
        event.preventDefault();
        setActive((index) => Math.max(index - 1, 0));
        break;
      case 'Enter': {
        // Also on the logo button: Enter acts on the row, never on the button.
        event.preventDefault();
        // A held Enter, or a second one within the double-click time, opens nothing more.
        if (!keyActs(event)) break;
        const reveal = event.metaKey || event.ctrlKey;
        if (pending.current) deferred.current = { reveal };
        else void act(rows[active], reveal);
        break;
      }
    }
  };

  const trimmed = query.trim();
  const mac = isMacPlatform();
  return (
    <div className="quick" onKeyDown={onKeyDown}>
      <div className="quick-input">
        <Search size={20} aria-hidden="true" />
        <input
          ref={input}
          type="text"
          autoFocus
          placeholder="Search your files"
          aria-label="Search your files"
          aria-controls="quick-results"
          aria-activedescendant={rows[active] ? `quick-${active}` : undefined}
          value={query}
          onChange={(event) => {
            setQuery(event.target.value);
            void request(event.target.value);
          }}
        />
        <button
          type="button"
          className="quick-brand"
          title="Open Pindor"
          aria-label="Open Pindor"
          onClick={() => showMainWindow().catch(ignore)}
        >
          <LogoMark size={24} />
        </button>
      </div>
      <div className="quick-label muted small">{trimmed !== '' ? 'Best matches' : 'Recently changed'}</div>
      <ul className="quick-results" id="quick-results" role="listbox" aria-label="Files">
        {rows.map((file, index) => (
          <li
            key={file.path}
            id={`quick-${index}`}
            role="option"
            aria-selected={index === active}
            className={classNames(index === active && 'active')}
            onMouseEnter={() => setActive(index)}
            onClick={() => void act(file, false)}
          >
            <FileBadge extension={file.extension} size={32} />
            <div className="file-row-text">
              <strong>{file.name}</strong>
              <span className="muted small">{fileLine(file)}</span>
            </div>
          </li>
        ))}
      </ul>
      {trimmed !== '' && rows.length === 0 && <div className="quick-empty muted">No matches</div>}
      <div className="quick-foot muted small">
        <span>
          <kbd>↵</kbd> open
        </span>
        <span>
          <kbd>{mac ? '⌘↵' : 'Ctrl ↵'}</kbd> show in folder
        </span>
        <span>
          <kbd>esc</kbd> close
        </span>
      </div>
    </div>
  );
}
