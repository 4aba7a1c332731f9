import { describe, expect, it } from 'vitest';
import { extensionsForKinds, FILE_KINDS, kindForExtension } from './fileKinds';

describe('FILE_KINDS', () => {
  it('puts every extension in exactly one kind, lower case and without a dot', () => {
    const all = FILE_KINDS.flatMap((kind) => kind.extensions);
    expect(new Set(all).size).toBe(all.length);
    expect(all.every((extension) => /^[a-z0-9]+$/.test(extension))).toBe(true);
  });

  it('keeps the table order that pickers show', () => {
    expect(FILE_KINDS.map((kind) => kind.id)).toEqual([
      'documents',
      'pdfs',
      'spreadsheets',
      'presentations',
      'images',
      'video',
      'audio',
      'archives',
      'design',
      'code',
    ]);
  });
});

describe('kindForExtension', () => {
  it.each([
    ['pdf', 'pdfs'],
    ['PDF', 'pdfs'],
    ['.pdf', 'pdfs'],
    ['.HEIC', 'images'],
    ['numbers', 'spreadsheets'],
    ['key', 'presentations'],
    ['7z', 'archives'],
    ['stp', 'design'],
    ['h', 'code'],
    ['', undefined],
    ['.', undefined],
    ['..pdf', undefined],
    ['pdfx', undefined],
    ['p df', undefined],
  ])('%j is %s', (extension, id) => {
    expect(kindForExtension(extension)?.id).toBe(id);
  });
});

describe('extensionsForKinds', () => {
  it.each([
    { ids: ['pdfs', 'documents'], expected: ['doc', 'docx', 'odt', 'rtf', 'txt', 'md', 'pages', 'pdf'] },
    { ids: ['audio'], expected: ['mp3', 'wav', 'm4a', 'aac', 'flac', 'ogg'] },
    { ids: ['nope', 'pdfs', 'pdfs'], expected: ['pdf'] },
    { ids: [], expected: [] },
  ])('$ids gives $expected', ({ ids, expected }) => {
    expect(extensionsForKinds(ids)).toEqual(expected);
  });
});
