import { describe, expect, it } from 'vitest';
import { dateInputToSeconds, extensionsForKinds } from '../../core';
import {
  EMPTY_SEARCH_FORM,
  fileRequest,
  folderRequest,
  formFromIntent,
  mergeInterpretation,
  savedSearchName,
  type SearchForm,
} from './searchForm';

const form = (change: Partial<SearchForm> = {}): SearchForm => ({ ...EMPTY_SEARCH_FORM, ...change });
const PDF = ['pdf'];
const SHEETS = extensionsForKinds(['spreadsheets']);

describe('fileRequest', () => {
  it.each([
    {
      name: 'typed text unchanged',
      form: form({ query: '  Drainage  est ' }),
      request: { keywords: '  Drainage  est ' },
    },
    {
      name: 'kinds in table order',
      form: form({ kinds: ['spreadsheets', 'pdfs'] }),
      request: { extensions: [...PDF, ...SHEETS] },
    },
    { name: 'folder', form: form({ folder: '/home/u/Documents' }), request: { folder_path: '/home/u/Documents' } },
    { name: 'today', form: form({ time: 'today' }), request: { rough_time: 'today' } },
    { name: 'yesterday', form: form({ time: 'yesterday' }), request: { rough_time: 'yesterday' } },
    { name: 'past 7 days', form: form({ time: 'last week' }), request: { rough_time: 'last week' } },
    { name: 'past 30 days', form: form({ time: 'last month' }), request: { rough_time: 'last month' } },
    { name: 'picked dates, none set', form: form({ time: 'custom' }), request: { rough_time: 'custom range' } },
    {
      name: 'picked dates, From only',
      form: form({ time: 'custom', from: '2026-03-02' }),
      request: { rough_time: 'custom range', date_from: dateInputToSeconds('2026-03-02') },
    },
    {
      name: 'picked dates, To only',
      form: form({ time: 'custom', to: '2026-03-09' }),
      request: { rough_time: 'custom range', date_to: dateInputToSeconds('2026-03-09', true) },
    },
    {
      name: 'picked dates, both',
      form: form({ time: 'custom', from: '2026-03-02', to: '2026-03-09' }),
      request: {
        rough_time: 'custom range',
        date_from: dateInputToSeconds('2026-03-02'),
        date_to: dateInputToSeconds('2026-03-09', true),
      },
    },
    {
      name: 'days kept while another time is chosen',
      form: form({ time: 'today', from: '2026-03-02' }),
      request: { rough_time: 'today' },
    },
  ])('$name', ({ form: given, request }) => {
    expect(fileRequest(given)).toStrictEqual({
      keywords: '',
      extensions: [],
      folder_path: '',
      rough_time: '',
      ...request,
      limit: 150,
    });
  });

  it('the folder request carries the typed words and no extensions', () => {
    const request = { ...fileRequest(form({ query: 'a b c', kinds: ['pdfs'] })), keywords: 'merged' };
    expect(folderRequest(request, 'a b c')).toStrictEqual({ ...request, keywords: 'a b c', extensions: [] });
  });
});

describe('mergeInterpretation', () => {
  const understood = (change = {}) => ({
    keywords: 'drainage',
    extensions: ['xlsx'],
    rough_time: 'last week',
    ...change,
  });
  it.each([
    {
      name: 'nothing of the user set: the interpretation fills all',
      form: form(),
      got: understood(),
      request: { keywords: 'drainage', extensions: ['xlsx'], rough_time: 'last week' },
    },
    {
      name: 'kind chips beat interpreted extensions',
      form: form({ kinds: ['pdfs'] }),
      got: understood(),
      request: { keywords: 'drainage', extensions: PDF, rough_time: 'last week' },
    },
    {
      name: 'own time beats interpreted time',
      form: form({ time: 'today' }),
      got: understood(),
      request: { keywords: 'drainage', extensions: ['xlsx'], rough_time: 'today' },
    },
    {
      name: 'picked dates beat interpreted time',
      form: form({ time: 'custom', to: '2026-03-09' }),
      got: understood(),
      request: {
        keywords: 'drainage',
        extensions: ['xlsx'],
        rough_time: 'custom range',
        date_to: dateInputToSeconds('2026-03-09', true),
      },
    },
    {
      name: 'null keywords: the typed text',
      form: form(),
      got: understood({ keywords: null }),
      request: { keywords: 'the big drainage file', extensions: ['xlsx'], rough_time: 'last week' },
    },
    {
      name: 'blank keywords: the typed text',
      form: form(),
      got: understood({ keywords: '   ' }),
      request: { keywords: 'the big drainage file', extensions: ['xlsx'], rough_time: 'last week' },
    },
    {
      name: 'keywords trimmed',
      form: form(),
      got: understood({ keywords: ' drainage ' }),
      request: { keywords: 'drainage', extensions: ['xlsx'], rough_time: 'last week' },
    },
    {
      name: 'no time anywhere: empty',
      form: form(),
      got: understood({ rough_time: null, extensions: [] }),
      request: { keywords: 'drainage', extensions: [], rough_time: '' },
    },
  ])('$name', ({ form: given, got, request }) => {
    const typed = { ...given, query: 'the big drainage file', folder: '/f' };
    expect(mergeInterpretation(fileRequest(typed), got, typed)).toStrictEqual({
      ...fileRequest(typed),
      folder_path: '/f',
      ...request,
    });
  });
});

describe('formFromIntent', () => {
  it.each([
    {
      name: 'Show kept, the rest replaced',
      current: form({ show: 'folders', query: 'old', kinds: ['pdfs'], time: 'today' }),
      intent: { folder: '/f', nonce: 1 },
      form: form({ show: 'folders', folder: '/f' }),
    },
    {
      name: 'criteria taken',
      current: form(),
      intent: { query: 'q', kinds: ['images'], time: 'last week', nonce: 1 },
      form: form({ query: 'q', kinds: ['images'], time: 'last week' }),
    },
    {
      name: 'a saved search with picked days',
      current: form(),
      intent: { time: 'custom range', from: '2026-03-02', to: '2026-03-09', nonce: 1 },
      form: form({ time: 'custom', from: '2026-03-02', to: '2026-03-09' }),
    },
    {
      name: 'only a last day',
      current: form(),
      intent: { time: 'custom range', to: '2026-03-09', nonce: 1 },
      form: form({ time: 'custom', to: '2026-03-09' }),
    },
  ])('$name', ({ current, intent, form: expected }) => {
    expect(formFromIntent(intent, current as SearchForm)).toStrictEqual(expected);
  });
});

describe('savedSearchName', () => {
  it.each([
    { form: form({ query: '  lease  ', kinds: ['pdfs'] }), name: 'lease' },
    { form: form({ kinds: ['spreadsheets', 'pdfs'] }), name: 'Spreadsheets, PDFs' },
    { form: form({ kinds: ['presentations'] }), name: 'Slides' },
    { form: form({ query: '   ', time: 'today' }), name: 'Saved search' },
  ])('$name', ({ form: given, name }) => {
    expect(savedSearchName(given)).toBe(name);
  });
});
