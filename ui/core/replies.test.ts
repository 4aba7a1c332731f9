import { describe, expect, it, vi } from 'vitest';
import { usableRoots, usableSuggestions } from './replies';

const ROOT = { id: 1, path: '/home/u/Documents', added_at: 1 };

describe('replies the window frame reads', () => {
  it.each([
    { reply: [ROOT], roots: [ROOT] },
    { reply: [], roots: [] },
    { reply: [{ id: 1, path: null, added_at: 1 }], roots: [] },
    { reply: [{ ...ROOT, path: '' }, ROOT, 7, null, { id: 2, path: 5 }], roots: [ROOT] },
    { reply: null, roots: null },
    { reply: 'roots', roots: null },
    { reply: { 0: ROOT }, roots: null },
  ])('the roots of $reply are $roots', ({ reply, roots }) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(usableRoots(reply)).toEqual(roots);
  });

  it.each([
    {
      reply: [{ path: '/home/u/Documents', name: 'Documents' }],
      shown: [{ path: '/home/u/Documents', name: 'Documents' }],
    },
    { reply: [{ path: '/home/u/Desktop', name: null }], shown: [{ path: '/home/u/Desktop', name: 'Desktop' }] },
    { reply: [{ path: null, name: 'Documents' }], shown: [] },
    { reply: null, shown: [] },
  ])('the first-run folders of $reply are $shown', ({ reply, shown }) => {
    expect(usableSuggestions(reply)).toEqual(shown);
  });
});
