import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import { ChevronLeft, ChevronRight, FolderPlus, Menu, Moon, Search, Sun } from 'lucide-react';
import { baseName, formatCount, Logo, useIndex } from '../../core';
import { classNames, IconButton, Spinner, useTheme } from '../../kit';
import { CleanupPage } from '../cleanup/CleanupPage';
import { HistoryPage } from '../history/HistoryPage';
import { HomePage } from '../home/HomePage';
import { SearchPage } from '../search/SearchPage';
import { quietUpdateCheck } from '../settings/updates';
import { SettingsPage } from '../settings/SettingsPage';
import {
  navItems,
  NavigationContext,
  type Navigation,
  type PageId,
  type SearchCriteria,
  type SearchIntent,
} from './navigation';
import { PageBoundary } from './PageBoundary';
import { isMacPlatform } from './platform';

const SIDEBAR_FOLDERS = 6;
const UPDATE_CHECK_DELAY_MS = 5000;

function prefersDark(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches;
}

function PageContent({ page, intent }: { page: PageId; intent?: SearchIntent }) {
  switch (page) {
    case 'search':
      return <SearchPage intent={intent} />;
    case 'organize':
      return <CleanupPage />;
    case 'history':
      return <HistoryPage />;
    case 'settings':
      return <SettingsPage />;
    default:
      return <HomePage />;
  }
}

/** The frame of the main window: sidebar, top bar and one page at a time. */
export function MainShell() {
  const { roots, stats, indexing, refresh } = useIndex();
  const { mode, setMode } = useTheme();
  const [page, setPage] = useState<PageId>('home');
  const [intent, setIntent] = useState<SearchIntent>();
  const [collapsed, setCollapsed] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const [topQuery, setTopQuery] = useState('');
  const topSearch = useRef<HTMLInputElement>(null);
  const lastNonce = useRef(0);

  const go = useCallback((next: PageId) => {
    setPage(next);
    setMenuOpen(false);
  }, []);
  const search = useCallback((criteria: SearchCriteria) => {
    // Two requests within one millisecond are still two requests.
    const nonce = Math.max(Date.now(), lastNonce.current + 1);
    lastNonce.current = nonce;
    setIntent({ ...criteria, nonce });
    setPage('search');
    setMenuOpen(false);
  }, []);
  const navigation = useMemo<Navigation>(() => ({ page, go, search }), [page, go, search]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!(event.metaKey || event.ctrlKey) || event.key.toLowerCase() !== 'k') return;
      event.preventDefault();
      if (page === 'search') document.getElementById('search-query')?.focus();
      else topSearch.current?.focus();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [page]);

  useEffect(() => {
    const timer = setTimeout(() => {
      quietUpdateCheck().catch(() => {});
    }, UPDATE_CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);

  const title = (navItems.find((item) => item.id === page) ?? navItems[0]).label;
  const busy = indexing?.indexing === true;
  const dark = mode === 'dark' || (mode === 'system' && prefersDark());
  const submitTop = (event: FormEvent) => {
    event.preventDefault();
    search({ query: topQuery });
    setTopQuery('');
  };

  return (
    <NavigationContext.Provider value={navigation}>
      <div className={classNames('ws', collapsed && 'collapsed', menuOpen && 'menu-open')}>
        <aside className="ws-side" aria-label="Main">
          <div className="ws-side-top">
            <button type="button" className="brand" aria-label="Pindor home" onClick={() => go('home')}>
              <Logo size={28} collapsible />
            </button>
            <IconButton
              className="ws-collapse"
              size="sm"
              label={collapsed ? 'Expand sidebar' : 'Collapse sidebar'}
              icon={collapsed ? <ChevronRight size={18} /> : <ChevronLeft size={18} />}
              onClick={() => setCollapsed(!collapsed)}
            />
          </div>
          <nav className="ws-nav">
            {navItems.map(({ id, label, icon: Icon }) => (
              <button
                key={id}
                type="button"
                className={classNames('ws-nav-item', id === page && 'active')}
                aria-current={id === page ? 'page' : undefined}
                title={collapsed ? label : undefined}
                onClick={() => go(id)}
              >
                <Icon size={19} aria-hidden="true" />
                <span className="ws-label">{label}</span>
              </button>
            ))}
          </nav>
          {roots.length > 0 && (
            <div className="ws-folders">
              <div className="ws-section">Folders</div>
              {roots.slice(0, SIDEBAR_FOLDERS).map((root) => (
                <button
                  key={root.id}
                  type="button"
                  className="ws-folder"
                  title={root.path}
                  onClick={() => search({ folder: root.path })}
                >
                  <span className="ws-folder-dot" aria-hidden="true" />
                  <span>{baseName(root.path)}</span>
                </button>
              ))}
              <button type="button" className="ws-folder muted" onClick={() => go('settings')}>
                <FolderPlus size={15} aria-hidden="true" />
                <span>Add a folder</span>
              </button>
            </div>
          )}
          <div className="ws-user" role="status">
            {busy ? <Spinner size="sm" label="Indexing" /> : <span className="ws-status-dot" aria-hidden="true" />}
            <div className="ws-user-text ws-label">
              {/* Read with care: the sidebar must stay whatever the backend answered. */}
              <strong>{formatCount(stats?.file_count ?? 0)} files</strong>
              <span className="muted small">
                {busy
                  ? `Indexing… ${formatCount(indexing?.checked_files ?? 0)} checked`
                  : 'Up to date · on this computer'}
              </span>
            </div>
          </div>
        </aside>
        <div className="ws-scrim" aria-hidden="true" onClick={() => setMenuOpen(false)} />
        <div className="ws-main">
          <header className="ws-top bar">
            <div className="ws-top-inner">
              <IconButton
                className="ws-menu"
                label="Open menu"
                icon={<Menu size={20} />}
                onClick={() => setMenuOpen(true)}
              />
              <h1 className="ws-title">{title}</h1>
              {page !== 'search' && (
                <form className="search ws-search" role="search" onSubmit={submitTop}>
                  <Search size={16} aria-hidden="true" />
                  <input
                    ref={topSearch}
                    type="search"
                    className="mrv-input"
                    placeholder="Search your files"
                    aria-label="Search your files"
                    value={topQuery}
                    onChange={(event) => setTopQuery(event.target.value)}
                  />
                  <kbd>{isMacPlatform() ? '⌘K' : 'Ctrl K'}</kbd>
                </form>
              )}
              <IconButton
                label={dark ? 'Light mode' : 'Dark mode'}
                icon={dark ? <Sun size={19} /> : <Moon size={19} />}
                onClick={() => setMode(dark ? 'light' : 'dark', { persist: true })}
              />
            </div>
          </header>
          <main className="ws-content">
            <PageBoundary key={page} onRetry={refresh}>
              <PageContent page={page} intent={intent} />
            </PageBoundary>
          </main>
        </div>
      </div>
    </NavigationContext.Provider>
  );
}
