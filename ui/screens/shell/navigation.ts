import { createContext, useContext } from 'react';
import { History, House, Search, Settings, WandSparkles, type LucideIcon } from 'lucide-react';

export type PageId = 'home' | 'search' | 'organize' | 'history' | 'settings';

export interface NavItem {
  id: PageId;
  label: string;
  icon: LucideIcon;
}

/** The sidebar entries in order; each label is also its page's title. */
export const navItems: readonly NavItem[] = [
  { id: 'home', label: 'Home', icon: House },
  { id: 'search', label: 'Search', icon: Search },
  { id: 'organize', label: 'Clean up', icon: WandSparkles },
  { id: 'history', label: 'History', icon: History },
  { id: 'settings', label: 'Settings', icon: Settings },
];

/** Criteria handed to the Search page. */
export interface SearchCriteria {
  query?: string;
  /** File-kind ids. */
  kinds?: string[];
  /** A time option of the Search page ("today", "last week", ...). */
  time?: string;
  /** A folder path. */
  folder?: string;
  /** First day of a picked date range, YYYY-MM-DD. */
  from?: string;
  /** Last day of a picked date range, YYYY-MM-DD. */
  to?: string;
}

/**
 * Criteria as the shell stores them: `nonce` is the moment of the request in
 * milliseconds, so a repeated request with equal criteria is a new one.
 */
export interface SearchIntent extends SearchCriteria {
  nonce: number;
}

export interface Navigation {
  page: PageId;
  go: (page: PageId) => void;
  search: (criteria: SearchCriteria) => void;
}

// Outside the shell navigation does nothing, so a page can be shown alone.
export const NavigationContext = createContext<Navigation>({
  page: 'home',
  go: () => {},
  search: () => {},
});

export function useNavigation(): Navigation {
  return useContext(NavigationContext);
}
