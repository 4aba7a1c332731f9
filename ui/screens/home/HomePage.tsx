import { Fragment, useEffect, useRef, useState, type FormEvent } from 'react';
import { CalendarClock, FileSearch, Folder, HardDrive, Search, Star } from 'lucide-react';
import {
  filesByPaths,
  formatBytes,
  formatCount,
  formatRelativeDay,
  recentFiles,
  useIndex,
  usePrefs,
  type FileRecord,
} from '../../core';
import { Button, EmptyState, guardPress } from '../../kit';
import { FileDetailsSheet, FileList, KpiCard, SectionCard } from '../files';
import { useNavigation } from '../shell/navigation';
import { greeting, homeChips, leadLine, savedSearchCriteria } from './homeChips';
import './home.css';

const RECENT_FILES = 8;
const FAVORITES_SHOWN = 8;
const RECENT_QUERIES = 5;

export function HomePage() {
  const { stats } = useIndex();
  const { favorites, recentQueries, savedSearches } = usePrefs();
  const { search } = useNavigation();
  const [text, setText] = useState('');
  const [recent, setRecent] = useState<FileRecord[]>([]);
  const [starred, setStarred] = useState<FileRecord[]>([]);
  const [chosen, setChosen] = useState<FileRecord | null>(null);
  // Chosen when the page is drawn; it does not change while the page stays.
  const [heading] = useState(() => greeting(new Date().getHours()));
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    field.current?.focus();
  }, []);

  useEffect(() => {
    recentFiles(RECENT_FILES).then(setRecent, () => setRecent([]));
  }, [stats.file_count]);

  // The first paths as one key, so an equal list read again asks nothing.
  const favoriteKey = JSON.stringify(favorites.slice(0, FAVORITES_SHOWN));
  useEffect(() => {
    filesByPaths(JSON.parse(favoriteKey) as string[]).then(setStarred, () => setStarred([]));
  }, [favoriteKey]);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    search({ query: text });
  };

  return (
    <div className="stack page home-page">
      <div className="home-hero">
        <h2 className="page-title">{heading}</h2>
        <p className="muted">{leadLine(stats)}</p>
        <form className="search home-search" role="search" onSubmit={submit}>
          <Search size={20} aria-hidden="true" />
          <span className="big-search-field" data-hint="Describe it: the drainage estimate from last week">
            <input
              ref={field}
              type="search"
              className="mrv-input"
              placeholder="Describe it: the drainage estimate from last week"
              aria-label="Search your files"
              value={text}
              onChange={(event) => setText(event.target.value)}
            />
          </span>
          <Button type="submit" size="lg">
            Search
          </Button>
        </form>
        <div className="chips">
          {homeChips.map((chip) => (
            <button
              key={chip.label}
              type="button"
              className="chip"
              {...guardPress(() => search(chip.kinds ? { kinds: [...chip.kinds] } : { time: chip.time }))}
            >
              {chip.label}
            </button>
          ))}
          {savedSearches.map((saved) => (
            <button
              key={saved.id}
              type="button"
              className="chip chip-saved"
              {...guardPress(() => search(savedSearchCriteria(saved)))}
            >
              <Star size={13} aria-hidden="true" /> {saved.name}
            </button>
          ))}
        </div>
        {recentQueries.length > 0 && (
          <p className="muted small recent-queries">
            Recent:{' '}
            {recentQueries.slice(0, RECENT_QUERIES).map((query, index) => (
              <Fragment key={query}>
                <span className="recent-query">
                  {index > 0 && ' · '}
                  <button type="button" className="link-button" {...guardPress(() => search({ query }))}>
                    {query}
                  </button>
                </span>{' '}
              </Fragment>
            ))}
          </p>
        )}
      </div>

      <div className="kpi-grid">
        <KpiCard label="Folders" value={stats.folder_count} icon={<Folder size={18} />} hint="Watched by Pindor" />
        <KpiCard label="Files indexed" value={formatCount(stats.file_count)} icon={<FileSearch size={18} />} />
        <KpiCard label="Space covered" value={formatBytes(stats.total_size_bytes)} icon={<HardDrive size={18} />} />
        <KpiCard
          label="Last indexed"
          value={formatRelativeDay(stats.latest_indexed_at)}
          icon={<CalendarClock size={18} />}
        />
      </div>

      <div className="ws-two">
        <SectionCard
          title="Recently changed"
          action={
            <button type="button" className="link-button" onClick={() => search({ time: 'last week' })}>
              See all
            </button>
          }
        >
          {recent.length > 0 ? (
            <FileList files={recent} compact onSelect={setChosen} />
          ) : (
            <EmptyState
              icon={<FileSearch size={28} />}
              title="Nothing indexed yet"
              description="Files show up here as Pindor indexes your folders."
              action={<Button onClick={() => search({})}>Search now</Button>}
            />
          )}
        </SectionCard>
        <div className="stack home-side">
          <SectionCard title="Favorites">
            {starred.length > 0 ? (
              <FileList files={starred} compact onSelect={setChosen} />
            ) : (
              <p className="muted small">Star a file in your results to keep it one click away.</p>
            )}
          </SectionCard>
        </div>
      </div>

      <FileDetailsSheet file={chosen} onClose={() => setChosen(null)} />
    </div>
  );
}
