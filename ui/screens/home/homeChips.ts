// What the Home page says and what each of its shortcuts hands to Search.
import { formatCount, type DashboardStats, type SavedSearch } from '../../core';
import type { SearchCriteria } from '../shell/navigation';

export interface HomeChip {
  label: string;
  time?: string;
  kinds?: string[];
}

export const homeChips: readonly HomeChip[] = [
  { label: 'Changed today', time: 'today' },
  { label: 'This week', time: 'last week' },
  { label: 'PDFs', kinds: ['pdfs'] },
  { label: 'Spreadsheets', kinds: ['spreadsheets'] },
  { label: 'Documents', kinds: ['documents'] },
  { label: 'Images', kinds: ['images'] },
];

export function greeting(hour: number): string {
  if (hour < 12) return 'Good morning.';
  if (hour < 18) return 'Good afternoon.';
  return 'Good evening.';
}

export function leadLine({ file_count, folder_count }: DashboardStats): string {
  if (file_count === 0) return 'Pindor is indexing your folders. Results appear as it goes.';
  const folders = `${folder_count} ${folder_count === 1 ? 'folder' : 'folders'}`;
  return `${formatCount(file_count)} files across ${folders} are ready to search.`;
}

/** A local day as a date field writes it, YYYY-MM-DD. */
function localDay(seconds: number): string {
  const date = new Date(seconds * 1000);
  const pad = (value: number, width = 2) => String(value).padStart(width, '0');
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** A saved search reopens with its words, kinds, time, folder and picked days. */
export function savedSearchCriteria({ request, kinds }: SavedSearch): SearchCriteria {
  const criteria: SearchCriteria = {
    query: request.keywords ?? '',
    kinds: [...(kinds ?? [])],
    time: request.rough_time ?? '',
    folder: request.folder_path ?? '',
  };
  if (typeof request.date_from === 'number') criteria.from = localDay(request.date_from);
  if (typeof request.date_to === 'number') criteria.to = localDay(request.date_to);
  return criteria;
}
