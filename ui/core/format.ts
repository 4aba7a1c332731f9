// Formatting in the user's locale and time zone, as the web view reports them.

// The web view reports the user's languages, in order of preference. Under
// the C or POSIX locale it reports "C", which is no language tag and would
// make every formatter throw: such entries are dropped, and where none is
// left (or there is no navigator) the engine's own default applies.
function isLanguageTag(tag: string): boolean {
  try {
    return Intl.getCanonicalLocales(tag).length === 1;
  } catch {
    return false;
  }
}

function locales(): string[] | undefined {
  const languages = typeof navigator === 'undefined' ? [] : [...(navigator.languages ?? [])];
  const tags = languages.filter(isLanguageTag);
  return tags.length > 0 ? tags : undefined;
}

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];
const HOUR = 3_600_000;

export function formatBytes(bytes: number | null | undefined): string {
  if (!bytes || !(bytes > 0)) return '0 B';
  // The exponent is found by comparison rather than through logarithms, so
  // it never hinges on floating-point rounding right at a unit boundary.
  let exponent = 0;
  while (exponent < UNITS.length - 1 && bytes >= 1024 ** (exponent + 1)) exponent += 1;
  const value = bytes / 1024 ** exponent;
  const text = value >= 10 || exponent === 0 ? String(Math.round(value)) : (Math.round(value * 10) / 10).toFixed(1);
  return `${text} ${UNITS[exponent]}`;
}

// Making a date formatter takes the engine about a third of a millisecond, and
// a list of results formats a date on every row: formatters are kept, one per
// set of options, list of languages and time zone. The zone is told by the
// name and offset that the moment's own text gives (the time zone may change
// while the page is open), which costs a few microseconds.
const DATE_FORMATS = {
  dateTime: { month: 'short', day: 'numeric', year: 'numeric', hour: 'numeric', minute: '2-digit' },
  timeOfDay: { hour: 'numeric', minute: '2-digit' },
  weekday: { weekday: 'long' },
  monthDay: { month: 'short', day: 'numeric' },
} satisfies Record<string, Intl.DateTimeFormatOptions>;
const MAX_FORMATTERS = 64;
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatDate(moment: Date, kind: keyof typeof DATE_FORMATS): string {
  // A formatter throws on an invalid date, where the date's own methods answer this.
  if (Number.isNaN(moment.getTime())) return 'Invalid Date';
  const text = moment.toString();
  const zone = text.slice(text.indexOf('GMT'));
  const languages = typeof navigator === 'undefined' ? '' : (navigator.languages ?? []).join(',');
  const key = `${kind}|${languages}|${zone}`;
  let formatter = formatters.get(key);
  if (!formatter) {
    if (formatters.size >= MAX_FORMATTERS) formatters.clear();
    formatter = new Intl.DateTimeFormat(locales(), DATE_FORMATS[kind]);
    formatters.set(key, formatter);
  }
  return formatter.format(moment);
}

export function formatDateTime(seconds: number | null | undefined): string {
  if (!seconds) return 'Unknown';
  return formatDate(new Date(seconds * 1000), 'dateTime');
}

function timeOfDay(date: Date): string {
  return formatDate(date, 'timeOfDay');
}

export function formatRelativeDay(seconds: number | null | undefined): string {
  if (!seconds) return 'Unknown date';
  const now = new Date();
  const moment = new Date(seconds * 1000);
  const t = moment.getTime();
  // Local midnight that began today; where that midnight does not exist the
  // engine answers the first moment of the day instead.
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  if (t >= midnight) return `Today, ${timeOfDay(moment)}`;
  if (t >= midnight - 24 * HOUR) return `Yesterday, ${timeOfDay(moment)}`;
  if (t >= midnight - 6 * 24 * HOUR) return formatDate(moment, 'weekday');
  const monthDay = formatDate(moment, 'monthDay');
  return moment.getFullYear() === now.getFullYear() ? monthDay : `${monthDay}, ${moment.getFullYear()}`;
}

export function formatCount(count: number): string {
  return count.toLocaleString(locales());
}

export function baseName(path: string): string {
  const parts = path.split(/[\\/]+/).filter((part) => part !== '');
  return parts.length > 0 ? parts[parts.length - 1] : path;
}

export function parentFolder(path: string): string {
  const slashed = path.replace(/\\/g, '/');
  const cut = slashed.lastIndexOf('/');
  const parent = cut < 0 ? '' : slashed.slice(0, cut);
  return parent === '' ? path : parent;
}

/** The file's folder from its scan root down, shortened to at most four pieces. */
export function folderTrail(filePath: string, rootPath: string): string {
  const folder = parentFolder(filePath);
  const root = rootPath.replace(/[\\/]+$/, '');
  const components = (text: string) => text.split('/').filter((part) => part !== '');
  let pieces: string[];
  if (root === '') {
    // A file put back outside every scan root: its folder from the top of
    // the file system, "/" for a file that lies there.
    const slashed = filePath.replace(/\\/g, '/');
    pieces = components(slashed.slice(0, Math.max(slashed.lastIndexOf('/'), 0)));
    if (pieces.length === 0) return '/';
  } else {
    // Below the root only at a component boundary: "/a/Doc" is no root of "/a/Documents".
    const inside = folder === root || folder.startsWith(`${root}/`);
    pieces = [baseName(root), ...(inside ? components(folder.slice(root.length)) : [])];
  }
  if (pieces.length > 3) pieces = [pieces[0], '…', ...pieces.slice(-2)];
  return pieces.join(' / ');
}

/** A date field's YYYY-MM-DD as local 00:00:00, or 23:59:59 with `endOfDay`. */
export function dateInputToSeconds(text: string, endOfDay = false): number | undefined {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  if (!match) return undefined;
  const [, year, month, day] = match.map(Number);
  // setFullYear, because the Date constructor reads years 0 to 99 as 1900 to 1999.
  const date = new Date(2000, 0, 1);
  date.setFullYear(year, month - 1, day);
  if (endOfDay) date.setHours(23, 59, 59, 0);
  else date.setHours(0, 0, 0, 0);
  const millis = date.getTime();
  return Number.isNaN(millis) ? undefined : Math.floor(millis / 1000);
}
