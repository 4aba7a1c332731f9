// The runs of the Search page. Runs may overlap (a quiet run while an
// explicit one waits for its interpretation, an index re-run at any time);
// each takes a generation number and only the latest one may change what
// the page shows: an overtaken run's results, failure and loading state are
// all dropped.
//
// An index re-run searches for the form as it is now. When the latest
// started run was started with this same form and still waits for its
// interpretation, the re-run leaves it be: that run has sent nothing yet, so
// its searches will read the updated index, with their interpretation.
// When that run has built its request, the re-run sends it again (so an
// interpreted search keeps its interpretation); otherwise it builds the
// request from the form, without an interpretation. It never sends an
// earlier run's request, which would put that run's results under the newer
// words.
import { useCallback, useEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import {
  errorText,
  interpretSearch,
  rememberQuery,
  searchFiles,
  searchFolders,
  type FileRecord,
  type FolderMatch,
  type SearchInterpretation,
  type SearchRequest,
} from '../../core';
import { toast } from '../../kit';
import { sameFields } from '../files/sameFields';
import {
  asksFiles,
  asksFolders,
  fileRequest,
  folderRequest,
  INTERPRET_MIN_WORDS,
  isBlankForm,
  mergeInterpretation,
  sameFilters,
  wordCount,
  type SearchForm,
} from './searchForm';

/** Quiet runs wait for this long a pause in typing. */
export const QUIET_DELAY_MS = 180;

/**
 * The User Timing measure of the latest run's searches, from sending both
 * commands to having both lists: what the page waited for its backend, seen
 * in the Web Inspector's timeline and read by the keystroke benchmark. Only
 * the latest is kept.
 */
export const SEARCH_MEASURE = 'pindor-search';

function measureSearches(start: number): void {
  if (typeof performance.measure !== 'function') return;
  performance.clearMeasures(SEARCH_MEASURE);
  performance.measure(SEARCH_MEASURE, { start });
}

/** explicit: submitted or chosen; quiet: typed; again: the index changed. */
export type RunKind = 'explicit' | 'quiet' | 'again';

interface SentRun {
  request: SearchRequest;
  asksFiles: boolean;
  /** null when the run asked for no folders. */
  folders: SearchRequest | null;
}

/** The latest started run, as an index re-run may take it over. */
interface StartedRun {
  form: SearchForm;
  /** null until the run has built its request (it may be waiting for its interpretation). */
  sent: SentRun | null;
  /** The words to remember when the run reaches the screen: an explicit run's, or one it took over. */
  remember: string | null;
  /** True while the run waits for its interpretation. */
  interpreting: boolean;
  /** True while the run is on its way to lists (it searches, and has neither landed nor failed). */
  listing: boolean;
  landed: boolean;
}

const sameList = <T extends object>(a: T[], b: T[]) =>
  a.length === b.length && a.every((item, at) => sameFields(item, b[at]));

const sameForm = (a: SearchForm, b: SearchForm) => a === b || (a.query === b.query && sameFilters(a, b));

export interface SearchRuns {
  /** null while the page shows the tips. */
  files: FileRecord[] | null;
  folders: FolderMatch[];
  interpretation: SearchInterpretation | null;
  loading: boolean;
  /** Every run that reaches the screen collapses the folder list again. */
  allFolders: boolean;
  setAllFolders: (all: boolean) => void;
  /** The file request of the latest run that reached the screen. */
  lastRequest: () => SearchRequest | null;
  /**
   * True while a run on its way to lists is waiting to start (typed, within
   * the pause) or in flight: a filter changed meanwhile must apply to what the
   * page is about to show, even while the tips are still on screen.
   */
  listsComing: () => boolean;
  run: (kind: RunKind, form: SearchForm) => void;
  runSoon: (form: SearchForm) => void;
}

export function useSearchRuns(hasRoots: boolean): SearchRuns {
  const [files, setFiles] = useState<FileRecord[] | null>(null);
  const [folders, setFolders] = useState<FolderMatch[]>([]);
  const [interpretation, setInterpretation] = useState<SearchInterpretation | null>(null);
  const [loading, setLoading] = useState(false);
  const [allFolders, setAllFolders] = useState(false);
  const generation = useRef(0);
  const lastSent = useRef<SentRun | null>(null);
  const started = useRef<StartedRun | null>(null);
  const quietTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  /** The form of the quiet run waiting for the pause to end, if any. */
  const quietForm = useRef<SearchForm | null>(null);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      generation.current += 1;
      clearTimeout(quietTimer.current);
    };
  }, []);

  const run = useCallback(
    async (kind: RunKind, form: SearchForm) => {
      if (kind === 'explicit') {
        clearTimeout(quietTimer.current);
        quietForm.current = null;
      }
      // The run this one overtakes, when it searched for the same form: an
      // index re-run takes over its request and, if it had not reached the
      // screen yet, the remembering of its words.
      const before = started.current;
      const overtaken = kind === 'again' && before && sameForm(before.form, form) ? before : null;
      // Still waiting for its interpretation, it has sent nothing: its
      // searches will see the updated index all the same.
      if (overtaken?.interpreting) return;
      const mine = ++generation.current;
      const latest = () => alive.current && mine === generation.current;
      const self: StartedRun = {
        form,
        sent: null,
        remember: kind === 'explicit' ? form.query : overtaken && !overtaken.landed ? overtaken.remember : null,
        interpreting: false,
        listing: false,
        landed: false,
      };
      started.current = self;
      if (!hasRoots) {
        setFiles([]);
        setFolders([]);
        setLoading(false);
        return;
      }
      if (kind !== 'explicit' && isBlankForm(form)) {
        setFiles(null);
        setFolders([]);
        setInterpretation(null);
        setLoading(false);
        return;
      }
      self.listing = true;
      if (kind === 'explicit') setLoading(true);
      if (kind !== 'again') setInterpretation(null);

      let sent: SentRun;
      if (overtaken?.sent) {
        sent = overtaken.sent;
      } else {
        let request = fileRequest(form);
        if (kind === 'explicit' && wordCount(form.query) >= INTERPRET_MIN_WORDS) {
          self.interpreting = true;
          try {
            const understood = await interpretSearch(form.query);
            request = mergeInterpretation(request, understood, form);
            if (latest()) setInterpretation(understood);
          } catch (failure) {
            console.warn('AI search was not available', failure);
          } finally {
            self.interpreting = false;
          }
        }
        sent = {
          request,
          asksFiles: asksFiles(form),
          folders: asksFolders(form) ? folderRequest(request, form.query) : null,
        };
      }
      self.sent = sent;

      try {
        const sentAt = performance.now();
        const [foundFiles, foundFolders] = await Promise.all([
          sent.asksFiles ? searchFiles(sent.request) : Promise.resolve([]),
          sent.folders ? searchFolders(sent.folders) : Promise.resolve([]),
        ]);
        if (!latest()) return;
        measureSearches(sentAt);
        lastSent.current = sent;
        self.landed = true;
        // Lists equal to those on screen are kept as they are: nothing to draw again.
        // Drawn at once, in the task that received them, rather than in a
        // render scheduled behind whatever else the page has queued.
        flushSync(() => {
          setFiles((shown) => (shown && sameList(shown, foundFiles) ? shown : foundFiles));
          setFolders((shown) => (sameList(shown, foundFolders) ? shown : foundFolders));
          setAllFolders(false);
        });
        if (self.remember !== null) rememberQuery(self.remember);
      } catch (failure) {
        if (latest()) toast.add({ title: "Search didn't finish", description: errorText(failure), tone: 'danger' });
      } finally {
        self.listing = false;
        if (latest()) setLoading(false);
      }
    },
    [hasRoots],
  );

  const runSoon = useCallback(
    (form: SearchForm) => {
      clearTimeout(quietTimer.current);
      quietForm.current = form;
      quietTimer.current = setTimeout(() => {
        quietForm.current = null;
        void run('quiet', form);
      }, QUIET_DELAY_MS);
    },
    [run],
  );

  const lastRequest = useCallback(() => lastSent.current?.request ?? null, []);
  const listsComing = useCallback(() => {
    if (!hasRoots) return false;
    if (quietForm.current) return !isBlankForm(quietForm.current);
    return started.current?.listing === true;
  }, [hasRoots]);
  const start = useCallback((kind: RunKind, form: SearchForm) => void run(kind, form), [run]);

  return {
    files,
    folders,
    interpretation,
    loading,
    allFolders,
    setAllFolders,
    lastRequest,
    listsComing,
    run: start,
    runSoon,
  };
}
