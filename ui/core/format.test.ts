import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  baseName,
  dateInputToSeconds,
  folderTrail,
  formatBytes,
  formatCount,
  formatDateTime,
  formatRelativeDay,
  parentFolder,
} from './format';

// The engine writes a narrow no-break space before "PM"; compare with plain spaces.
const plain = (text: string) => text.replace(/\s/g, ' ');

const originalTz = process.env.TZ;
function inZone(timeZone: string, language: string) {
  process.env.TZ = timeZone;
  vi.spyOn(navigator, 'languages', 'get').mockReturnValue([language]);
}

afterEach(() => {
  // Assigning undefined would store the text "undefined".
  if (originalTz === undefined) delete process.env.TZ;
  else process.env.TZ = originalTz;
  vi.useRealTimers();
});

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [undefined, '0 B'],
    [null, '0 B'],
    [-5, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [10_239, '10.0 KB'],
    [10_240, '10 KB'],
    [10_752, '11 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1.0 MB'],
    [1024 ** 3, '1.0 GB'],
    [61_200_000_000, '57 GB'],
    [1024 ** 4, '1.0 TB'],
    [1024 ** 5, '1024 TB'],
  ])('%s bytes is %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

// 14 December 2026, 13:37 UTC.
const MOMENT = Date.UTC(2026, 11, 14, 13, 37) / 1000;

describe('formatDateTime', () => {
  it.each([
    ['UTC', 'en-US', 'Dec 14, 2026, 1:37 PM'],
    ['America/New_York', 'en-US', 'Dec 14, 2026, 8:37 AM'],
    ['Europe/Berlin', 'de-DE', '14. Dez. 2026, 14:37'],
    ['Europe/London', 'en-GB', '14 Dec 2026, 13:37'],
    ['Pacific/Kiritimati', 'en-US', 'Dec 15, 2026, 3:37 AM'],
  ])('in %s for %s', (zone, language, text) => {
    inZone(zone, language);
    expect(plain(formatDateTime(MOMENT))).toBe(text);
  });

  it.each([0, undefined, null])('%s is Unknown', (value) => {
    expect(formatDateTime(value)).toBe('Unknown');
  });

  it('follows a change of time zone or languages while the page is open (formatters are kept)', () => {
    inZone('UTC', 'en-US');
    expect(plain(formatDateTime(MOMENT))).toBe('Dec 14, 2026, 1:37 PM');
    inZone('America/New_York', 'en-US');
    expect(plain(formatDateTime(MOMENT))).toBe('Dec 14, 2026, 8:37 AM');
    inZone('America/New_York', 'de-DE');
    expect(plain(formatDateTime(MOMENT))).toBe('14. Dez. 2026, 8:37');
    inZone('UTC', 'en-US');
    expect(plain(formatDateTime(MOMENT))).toBe('Dec 14, 2026, 1:37 PM');
  });
});

describe('formatRelativeDay', () => {
  const at = (iso: string) => new Date(iso).getTime() / 1000;

  describe('in New York, English', () => {
    beforeEach(() => {
      inZone('America/New_York', 'en-US');
      vi.useFakeTimers({ now: new Date('2026-12-15T15:00:00-05:00') });
    });

    it.each([
      ['2026-12-15T09:05:00-05:00', 'Today, 9:05 AM'],
      ['2026-12-15T00:00:00-05:00', 'Today, 12:00 AM'],
      ['2026-12-16T10:00:00-05:00', 'Today, 10:00 AM'],
      ['2026-12-14T23:59:00-05:00', 'Yesterday, 11:59 PM'],
      ['2026-12-14T00:00:00-05:00', 'Yesterday, 12:00 AM'],
      ['2026-12-13T23:59:00-05:00', 'Sunday'],
      ['2026-12-09T00:00:00-05:00', 'Wednesday'],
      ['2026-12-08T23:59:00-05:00', 'Dec 8'],
      ['2026-01-02T10:00:00-05:00', 'Jan 2'],
      ['2025-12-04T10:00:00-05:00', 'Dec 4, 2025'],
    ])('%s reads %s', (iso, text) => {
      expect(plain(formatRelativeDay(at(iso)))).toBe(text);
    });

    it.each([0, undefined, null])('%s is Unknown date', (value) => {
      expect(formatRelativeDay(value)).toBe('Unknown date');
    });
  });

  it.each([
    { zone: 'Asia/Tokyo', language: 'ja-JP', text: 'Today, 5:00' },
    { zone: 'America/Los_Angeles', language: 'en-US', text: 'Today, 12:00 PM' },
    { zone: 'Europe/Berlin', language: 'de-DE', text: 'Yesterday, 21:00' },
    { zone: 'America/New_York', language: 'en-US', text: 'Yesterday, 3:00 PM' },
  ])('the same moment in $zone reads "$text"', ({ zone, language, text }) => {
    inZone(zone, language);
    vi.useFakeTimers({ now: new Date('2026-12-15T06:00:00Z') });
    expect(plain(formatRelativeDay(at('2026-12-14T20:00:00Z')))).toBe(text);
  });

  it('uses the weekday and month names of the locale', () => {
    inZone('Europe/Berlin', 'de-DE');
    vi.useFakeTimers({ now: new Date('2026-12-15T12:00:00+01:00') });
    expect(formatRelativeDay(at('2026-12-12T12:00:00+01:00'))).toBe('Samstag');
    expect(plain(formatRelativeDay(at('2025-11-20T12:00:00+01:00')))).toBe('20. Nov., 2025');
  });

  it('answers normally on a day whose local midnight does not exist', () => {
    // Chile moved its clocks from 00:00 to 01:00 on 6 September 2026.
    inZone('America/Santiago', 'en-US');
    vi.useFakeTimers({ now: new Date('2026-09-06T10:00:00-03:00') });
    expect(plain(formatRelativeDay(at('2026-09-06T01:30:00-03:00')))).toBe('Today, 1:30 AM');
    expect(plain(formatRelativeDay(at('2026-09-05T23:30:00-04:00')))).toBe('Yesterday, 11:30 PM');
  });
});

describe('formatCount', () => {
  it.each([
    ['en-US', 18_432, '18,432'],
    ['de-DE', 18_432, '18.432'],
    ['en-US', 0, '0'],
    ['en-IN', 1_234_567, '12,34,567'],
  ])('in %s, %d is %s', (language, count, text) => {
    inZone('UTC', language);
    expect(plain(formatCount(count))).toBe(text);
  });

  // The web view reports "C" under the C locale; formatting must not throw.
  it.each([[['C']], [['C', 'de-DE']], [['POSIX']], [[]]])(
    'with the languages %j, uses the valid ones or the default',
    (languages) => {
      vi.spyOn(navigator, 'languages', 'get').mockReturnValue(languages);
      const expected = languages.includes('de-DE') ? '18.432' : (18_432).toLocaleString();
      expect(formatCount(18_432)).toBe(expected);
      expect(() => formatDateTime(1_700_000_000)).not.toThrow();
      expect(() => formatRelativeDay(1_700_000_000)).not.toThrow();
    },
  );
});

describe('paths', () => {
  it.each([
    ['/Users/a/Documents/x.xlsx', 'x.xlsx'],
    ['/Users/a/Documents/', 'Documents'],
    ['C:\\Users\\a\\notes.txt', 'notes.txt'],
    ['a//b\\\\c', 'c'],
    ['/', '/'],
    ['', ''],
    ['plain.txt', 'plain.txt'],
  ])('baseName(%j) is %j', (path, name) => {
    expect(baseName(path)).toBe(name);
  });

  it.each([
    ['/Users/a/Documents/x.xlsx', '/Users/a/Documents'],
    ['/x.txt', '/x.txt'],
    ['/a/b/', '/a/b'],
    ['C:\\Users\\a\\notes.txt', 'C:/Users/a'],
    ['plain.txt', 'plain.txt'],
  ])('parentFolder(%j) is %j', (path, folder) => {
    expect(parentFolder(path)).toBe(folder);
  });

  it.each([
    ['/Users/a/Documents/Clients/Hillside/x.xlsx', '/Users/a/Documents', 'Documents / Clients / Hillside'],
    [
      '/Users/a/Documents/Clients/Hillside/Estimates/x.xlsx',
      '/Users/a/Documents',
      'Documents / … / Hillside / Estimates',
    ],
    ['/Users/a/Documents/x.xlsx', '/Users/a/Documents', 'Documents'],
    ['/Users/a/Documents/x.xlsx', '/Users/a/Documents//', 'Documents'],
    ['/Users/a/Desktop/x.png', '/Users/a/Documents', 'Documents'],
    // A root that is only a text prefix of the folder is not its root.
    ['/Users/a/Documents-old/x.txt', '/Users/a/Documents', 'Documents'],
    // A file put back outside every scan root: its folder from the top.
    ['/Users/a/Downloads/x.txt', '', 'Users / a / Downloads'],
    ['/Users/a/b/c/x.txt', '', 'Users / … / b / c'],
    ['/x.txt', '', '/'],
  ])('folderTrail(%j, %j) is %j', (file, root, trail) => {
    expect(folderTrail(file, root)).toBe(trail);
  });
});

describe('dateInputToSeconds', () => {
  it.each([
    { zone: 'UTC', text: '2026-12-15', end: false, expected: Date.UTC(2026, 11, 15) / 1000 },
    { zone: 'UTC', text: '2026-12-15', end: true, expected: Date.UTC(2026, 11, 15, 23, 59, 59) / 1000 },
    { zone: 'Asia/Tokyo', text: '2026-12-15', end: false, expected: Date.UTC(2026, 11, 14, 15) / 1000 },
    { zone: 'America/New_York', text: '2026-07-04', end: true, expected: Date.UTC(2026, 6, 5, 3, 59, 59) / 1000 },
    // No local midnight that day: the day starts at 01:00.
    { zone: 'America/Santiago', text: '2026-09-06', end: false, expected: Date.UTC(2026, 8, 6, 4) / 1000 },
    // A two-digit year stays in the first century (the Date constructor would make it 1999).
    { zone: 'UTC', text: '0099-03-01', end: false, expected: -59_037_897_600 },
  ])('$text in $zone (end of day: $end)', ({ zone, text, end, expected }) => {
    process.env.TZ = zone;
    expect(dateInputToSeconds(text, end)).toBe(expected);
  });

  it.each(['', '   ', '15.12.2026', '2026-13-45x'])('%j gives nothing', (text) => {
    expect(dateInputToSeconds(text)).toBeUndefined();
  });
});
