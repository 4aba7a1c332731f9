// What the Search page's form sends: plain functions, so each rule has its
// own table test and the page stays a thin layer over them.
import {
  dateInputToSeconds,
  extensionsForKinds,
  FILE_KINDS,
  type SearchInterpretation,
  type SearchRequest,
} from '../../core';
import type { SearchIntent } from '../shell/navigation';

export type ShowChoice = '' | 'files' | 'folders';

export interface SearchForm {
  query: string;
  /** File-kind ids in the order the chips were pressed. */
  kinds: string[];
  /** Empty for any time, else a time option other than "any". */
  time: string;
  /** Empty for all folders, else a folder path. */
  folder: string;
  /** First and last day of a picked range, YYYY-MM-DD, or empty. */
  from: string;
  to: string;
  show: ShowChoice;
}

export const EMPTY_SEARCH_FORM: SearchForm = Object.freeze({
  query: '',
  kinds: [],
  time: '',
  folder: '',
  from: '',
  to: '',
  show: '',
}) as SearchForm;

export const timeOptions = [
  { value: 'any', label: 'Any time' },
  { value: 'today', label: 'Today' },
  { value: 'yesterday', label: 'Yesterday' },
  { value: 'last week', label: 'Past 7 days' },
  { value: 'last month', label: 'Past 30 days' },
  { value: 'custom', label: 'Pick dates' },
] as const;

export const RESULT_LIMIT = 150;
/** Descriptions of this many words or more are worth an interpretation. */
export const INTERPRET_MIN_WORDS = 3;

export function wordCount(text: string): number {
  const trimmed = text.trim();
  return trimmed === '' ? 0 : trimmed.split(/\s+/).length;
}

export function hasFilters(form: SearchForm): boolean {
  return form.kinds.length > 0 || form.time !== '' || form.folder !== '' || form.show !== '';
}

/** Whether two forms have the same filters (their words aside). */
export function sameFilters(a: SearchForm, b: SearchForm): boolean {
  return (
    a.time === b.time &&
    a.folder === b.folder &&
    a.from === b.from &&
    a.to === b.to &&
    a.show === b.show &&
    a.kinds.length === b.kinds.length &&
    a.kinds.every((kind, at) => kind === b.kinds[at])
  );
}

/** A quiet run of such a form goes back to the tips instead of searching. */
export function isBlankForm(form: SearchForm): boolean {
  return form.query.trim() === '' && form.kinds.length === 0 && form.time === '' && form.folder === '';
}

export function fileRequest(form: SearchForm): SearchRequest {
  const custom = form.time === 'custom';
  const request: SearchRequest = {
    keywords: form.query,
    extensions: extensionsForKinds(form.kinds),
    folder_path: form.folder,
    rough_time: custom ? 'custom range' : form.time,
  };
  if (custom) {
    const from = dateInputToSeconds(form.from);
    const to = dateInputToSeconds(form.to, true);
    if (from !== undefined) request.date_from = from;
    if (to !== undefined) request.date_to = to;
  }
  request.limit = RESULT_LIMIT;
  return request;
}

/** The folder request: the file request with the typed words and no extensions. */
export function folderRequest(request: SearchRequest, typed: string): SearchRequest {
  return { ...request, keywords: typed, extensions: [] };
}

export function asksFiles(form: SearchForm): boolean {
  return form.show !== 'folders';
}

export function asksFolders(form: SearchForm): boolean {
  return form.show !== 'files' && form.query.trim() !== '' && form.kinds.length === 0;
}

/**
 * Lays an interpretation over the request: the user's own kinds and time
 * win over the interpreted ones; folder, dates and limit stay.
 */
export function mergeInterpretation(
  request: SearchRequest,
  interpretation: SearchInterpretation,
  form: SearchForm,
): SearchRequest {
  const keywords = interpretation.keywords?.trim() ?? '';
  const ownTime = request.rough_time ?? '';
  return {
    ...request,
    keywords: keywords !== '' ? keywords : form.query,
    extensions: form.kinds.length > 0 ? extensionsForKinds(form.kinds) : [...interpretation.extensions],
    rough_time: ownTime !== '' ? ownTime : (interpretation.rough_time ?? ''),
  };
}

/** The form an intent opens: everything from the intent but the Show choice. */
export function formFromIntent(intent: SearchIntent, current: SearchForm): SearchForm {
  const from = intent.from ?? '';
  const to = intent.to ?? '';
  return {
    ...EMPTY_SEARCH_FORM,
    show: current.show,
    query: intent.query ?? '',
    kinds: [...(intent.kinds ?? [])],
    // A saved search with picked dates comes back with its days.
    time: from !== '' || to !== '' ? 'custom' : (intent.time ?? ''),
    folder: intent.folder ?? '',
    from,
    to,
  };
}

/** Searching inside a folder keeps kinds and time and starts with no words. */
export function formInsideFolder(form: SearchForm, folder: string): SearchForm {
  return { ...form, folder, query: '', show: '' };
}

export function clearedFilters(form: SearchForm): SearchForm {
  return { ...form, kinds: [], time: '', folder: '', from: '', to: '', show: '' };
}

export function toggledKind(kinds: readonly string[], id: string): string[] {
  return kinds.includes(id) ? kinds.filter((kind) => kind !== id) : [...kinds, id];
}

export function savedSearchName(form: SearchForm): string {
  const typed = form.query.trim();
  if (typed !== '') return typed;
  const labels = form.kinds
    .map((id) => FILE_KINDS.find((kind) => kind.id === id)?.label)
    .filter((label): label is string => label !== undefined);
  return labels.length > 0 ? labels.join(', ') : 'Saved search';
}
