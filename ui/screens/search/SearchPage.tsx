import { useCallback, useEffect, useRef, useState, type FormEvent } from 'react';
import { BookmarkPlus, FileSearch, FolderPlus, Search, Sparkles } from 'lucide-react';
import { rememberQuery, updatePrefs, useIndex, type FileRecord, type SearchInterpretation } from '../../core';
import { Button, Chip, EmptyState, toast } from '../../kit';
import { FileDetailsSheet, FileList, FolderRow, ScanningIndicator } from '../files';
import { useNavigation, type SearchIntent } from '../shell/navigation';
import { SearchFilters } from './SearchFilters';
import { SearchTips } from './SearchTips';
import {
  clearedFilters,
  EMPTY_SEARCH_FORM,
  formFromIntent,
  formInsideFolder,
  hasFilters,
  savedSearchName,
  type SearchForm,
} from './searchForm';
import { useSearchRuns } from './useSearchRuns';
import './search.css';

export interface SearchPageProps {
  /** The criteria last handed over by the shell; each new nonce is a new search. */
  intent?: SearchIntent;
}

const FOLDERS_COLLAPSED = 4;
const MAX_SAVED_SEARCHES = 12;

const plural = (count: number, word: string) => `${count} ${count === 1 ? word : `${word}s`}`;

function Understood({ interpretation }: { interpretation: SearchInterpretation }) {
  const { keywords, extensions, rough_time: time } = interpretation;
  // A reading that found nothing has nothing to show after "looked for".
  if ((keywords ?? '') === '' && extensions.length === 0 && (time ?? '') === '') return null;
  return (
    <div className="row understood">
      <Sparkles size={16} className="accent" aria-hidden="true" />
      <span className="muted small">Pindor AI looked for</span>
      {keywords != null && keywords !== '' && <Chip tone="accent">Words: {keywords}</Chip>}
      {extensions.length > 0 && (
        <Chip tone="accent">Type: {extensions.map((extension) => `.${extension}`).join(', ')}</Chip>
      )}
      {time != null && time !== '' && <Chip tone="accent">Changed: {time}</Chip>}
    </div>
  );
}

export function SearchPage({ intent }: SearchPageProps) {
  const { roots, indexing, indexVersion } = useIndex();
  const { go } = useNavigation();
  const [form, setForm] = useState<SearchForm>(EMPTY_SEARCH_FORM);
  const [chosen, setChosen] = useState<FileRecord | null>(null);
  const runs = useSearchRuns(roots.length > 0);
  const field = useRef<HTMLInputElement>(null);
  // The effects below read the newest form without re-running on each key.
  const current = useRef(form);
  current.current = form;
  const tips = runs.files === null;
  const building = indexing?.indexing === true;

  const showingTips = useRef(tips);
  showingTips.current = tips;

  // A filter runs once the page shows lists, or has a run on its way to them
  // (the first one, typed or submitted from the tips): the lists that come
  // must be those of the filter as pressed. Stable, and laid over the newest
  // form, so that the filter bar is not drawn again at every key.
  const { run, listsComing } = runs;
  const change = useCallback(
    (filters: Partial<SearchForm>, andRun: boolean) => {
      const next = { ...current.current, ...filters };
      current.current = next;
      setForm(next);
      if (andRun && (!showingTips.current || listsComing())) run('explicit', next);
    },
    [run, listsComing],
  );
  const clear = useCallback(() => change(clearedFilters(current.current), true), [change]);
  const explicit = (next: SearchForm) => {
    setForm(next);
    runs.run('explicit', next);
  };
  // Stable, so that the folder rows are not drawn again at every key.
  const searchInside = useCallback(
    (path: string) => {
      const next = formInsideFolder(current.current, path);
      setForm(next);
      run('explicit', next);
    },
    [run],
  );

  useEffect(() => {
    field.current?.focus();
  }, []);

  useEffect(() => {
    if (intent) explicit(formFromIntent(intent, current.current));
    // Only a new nonce is a new request.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [intent?.nonce]);

  useEffect(() => {
    if (indexVersion > 0 && !tips) runs.run('again', current.current);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [indexVersion]);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    explicit(form);
  };

  const save = () => {
    const request = runs.lastRequest();
    if (!request) return;
    const name = savedSearchName(form);
    updatePrefs(({ savedSearches }) => ({
      savedSearches: [
        { id: String(Date.now()), name, request: { ...request, keywords: form.query }, kinds: [...form.kinds] },
        ...savedSearches,
      ].slice(0, MAX_SAVED_SEARCHES),
    }));
    toast.add({ title: `Saved “${name}”`, description: "It's on Home for next time.", tone: 'success' });
  };

  if (roots.length === 0) {
    return (
      <div className="stack page search-page">
        <EmptyState
          icon={<FolderPlus size={32} />}
          title="Pick a folder to search"
          description="Pindor only looks in folders you choose. Add Documents, Desktop or a project folder to start."
          action={<Button onClick={() => go('settings')}>Choose folders</Button>}
        />
      </div>
    );
  }

  const { files, folders } = runs;
  const shownFolders = runs.allFolders ? folders : folders.slice(0, FOLDERS_COLLAPSED);
  const nothing = files !== null && files.length === 0 && folders.length === 0;

  return (
    <div className="stack page search-page">
      <form className="search big-search" role="search" onSubmit={submit}>
        <Search size={20} aria-hidden="true" />
        <span className="big-search-field" data-hint="Describe the file: drainage estimate spreadsheet from last week">
          <input
            ref={field}
            id="search-query"
            type="search"
            className="mrv-input"
            placeholder="Describe the file: drainage estimate spreadsheet from last week"
            aria-label="Search your files"
            autoComplete="off"
            value={form.query}
            onChange={(event) => {
              const next = { ...form, query: event.target.value };
              setForm(next);
              runs.runSoon(next);
            }}
            onBlur={() => rememberQuery(form.query)}
          />
        </span>
        <Button type="submit" size="lg" loading={runs.loading}>
          Search
        </Button>
      </form>

      <SearchFilters form={form} roots={roots} onChange={change} onClear={clear} />

      {runs.interpretation && <Understood interpretation={runs.interpretation} />}

      {tips && runs.loading && (
        <div className="card">
          <ScanningIndicator
            title="Looking through your folders"
            text="Matching names, folders, file types and dates."
          />
        </div>
      )}
      {tips && !runs.loading && <SearchTips />}

      {folders.length > 0 && (
        <section className="card panel results">
          <div className="spread panel-head">
            <h3>{plural(folders.length, 'folder')}</h3>
            {folders.length > FOLDERS_COLLAPSED && (
              <button type="button" className="link-button" onClick={() => runs.setAllFolders(!runs.allFolders)}>
                {runs.allFolders ? 'Show fewer' : `Show all ${folders.length}`}
              </button>
            )}
          </div>
          <div className="file-list">
            {shownFolders.map((folder) => (
              <FolderRow key={folder.path} folder={folder} onSearchInside={searchInside} />
            ))}
          </div>
        </section>
      )}

      {files !== null && files.length > 0 && (
        <section className="card panel results">
          <div className="spread panel-head">
            <h3>{plural(files.length, 'file')}</h3>
            <div className="row">
              {building && <span className="muted small">Still indexing, more may appear</span>}
              <Button variant="ghost" size="sm" icon={<BookmarkPlus size={15} aria-hidden="true" />} onClick={save}>
                Save search
              </Button>
            </div>
          </div>
          <FileList files={files} selectedPath={chosen?.path} onSelect={setChosen} />
        </section>
      )}

      {nothing && (
        <EmptyState
          icon={<FileSearch size={30} />}
          title="No matches"
          description={
            building
              ? 'Pindor is still indexing your folders. Try again in a moment, or use fewer words.'
              : 'Try fewer words, a different file type or a wider time range.'
          }
          action={
            hasFilters(form) ? (
              <Button variant="secondary" onClick={clear}>
                Clear filters
              </Button>
            ) : undefined
          }
        />
      )}

      <FileDetailsSheet file={chosen} onClose={() => setChosen(null)} />
    </div>
  );
}
