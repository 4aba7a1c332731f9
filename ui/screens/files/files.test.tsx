import React from 'react';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, loadFresh, type FakeBridge } from '../../core/testing';
import type { FileRecord, FolderMatch } from '../../core';

const DAY = 86_400;
const now = Math.floor(Date.now() / 1000);
const file = (overrides: Partial<FileRecord> = {}): FileRecord => ({
  id: 1,
  path: '/home/u/Documents/Clients/Hillside/estimate.xlsx',
  name: 'estimate.xlsx',
  extension: 'xlsx',
  size_bytes: 182_000,
  created_at: null,
  modified_at: now - 30 * DAY,
  indexed_at: now,
  source_root: '/home/u/Documents',
  ...overrides,
});

async function load(bridge: FakeBridge = fakeBridge()) {
  return loadFresh(async () => ({ ...(await import('./index')), ...(await import('../../kit')) }), { bridge });
}

type Loaded = Awaited<ReturnType<typeof load>>;

function renderIn(kit: Loaded, node: React.ReactNode) {
  return render(<kit.KitProvider theme="cobalt">{node}</kit.KitProvider>);
}

const sent = (bridge: FakeBridge) => bridge.invoke.mock.calls.map(([command, args]) => [command, args]);

async function toasts() {
  await act(async () => {
    await Promise.resolve();
  });
  return [...document.querySelectorAll('.mrv-toast')].map((toast) => ({
    tone: toast.getAttribute('data-tone'),
    title: toast.querySelector('.mrv-toast-title')?.textContent ?? '',
    description: toast.querySelector('.mrv-toast-description')?.textContent ?? '',
  }));
}

function setClipboard(clipboard: unknown) {
  Object.defineProperty(navigator, 'clipboard', { value: clipboard, configurable: true });
}

beforeEach(() => {
  vi.spyOn(navigator, 'languages', 'get').mockReturnValue(['en-US']);
});
afterEach(() => {
  setClipboard(undefined);
});

describe('FileBadge', () => {
  it.each([
    { extension: 'pdf', text: 'PDF', size: 40, font: 11.2, color: 'rgb(194, 54, 47)' },
    { extension: 'xlsx', text: 'XLSX', size: 40, font: 9.6, color: 'rgb(17, 129, 60)' },
    { extension: 'numbers', text: 'NUMB', size: 72, font: 17.28, color: 'rgb(17, 129, 60)' },
    { extension: '', text: 'FILE', size: 34, font: 8.16, color: 'rgb(107, 111, 118)' },
    { extension: 'xyz', text: 'XYZ', size: 32, font: 8.96, color: 'rgb(107, 111, 118)' },
  ])('"$extension" shows $text', async ({ extension, text, size, font, color }) => {
    const kit = await load();
    const { container } = render(<kit.FileBadge extension={extension} size={size} />);
    const badge = container.querySelector<HTMLElement>('.file-badge')!;
    expect(badge.textContent).toBe(text);
    expect(badge.getAttribute('aria-hidden')).toBe('true');
    expect(parseFloat(badge.style.fontSize)).toBeCloseTo(font, 5);
    expect(badge.style.background).toBe(color);
    expect(badge.style.width).toBe(`${size}px`);
  });
});

describe('FileRow', () => {
  it('shows the name, the folder trail with the day, and the actions by size', async () => {
    const kit = await load();
    const { rerender } = renderIn(kit, <kit.FileRow file={file()} />);
    const row = screen.getByRole('button', { name: /estimate\.xlsx/ });
    const line = row.querySelector('.muted')!;
    expect(line.textContent).toMatch(/^Documents \/ Clients \/ Hillside · [A-Z][a-z]{2} \d+/);
    expect(line.getAttribute('title')).toBe(file().path);
    expect(
      within(row)
        .getAllByRole('button')
        .map((button) => button.textContent || button.getAttribute('aria-label')),
    ).toEqual(['Add to favorites', 'Show in folder', 'Open']);
    rerender(
      <kit.KitProvider theme="cobalt">
        <kit.FileRow file={file({ modified_at: null, created_at: null })} compact />
      </kit.KitProvider>,
    );
    expect(screen.getByText(/Unknown date/)).toBeTruthy();
    expect(within(screen.getByRole('button', { name: /estimate/ })).queryByText('Show in folder')).toBeNull();
  });

  it.each([
    { target: 'row', gesture: 'click', expect: 'select' },
    { target: 'row', gesture: 'double click', expect: 'open' },
    { target: 'row', gesture: 'Enter', expect: 'open' },
    { target: 'row', gesture: 'Space', expect: 'select' },
    { target: 'Open', gesture: 'click', expect: 'open' },
    { target: 'Show in folder', gesture: 'click', expect: 'reveal' },
    { target: 'Show in folder', gesture: 'Enter', expect: 'nothing' },
    { target: 'Add to favorites', gesture: 'click', expect: 'favorite' },
    { target: 'Add to favorites', gesture: 'double click', expect: 'nothing' },
  ])('$gesture on $target: $expect', async ({ target, gesture, expect: outcome }) => {
    const bridge = fakeBridge();
    const kit = await load(bridge);
    const onSelect = vi.fn();
    renderIn(kit, <kit.FileRow file={file()} onSelect={onSelect} />);
    const row = screen.getByRole('button', { name: /estimate\.xlsx/ });
    const element = target === 'row' ? row : within(row).getByRole('button', { name: target });
    const before = window.localStorage.getItem('pindor-prefs-v1');
    if (gesture === 'click') fireEvent.click(element, { detail: 1 });
    else if (gesture === 'double click') fireEvent.doubleClick(element, { detail: 2 });
    else fireEvent.keyDown(element, { key: gesture === 'Space' ? ' ' : 'Enter' });
    await act(async () => {});
    const commands = sent(bridge);
    const favorited = window.localStorage.getItem('pindor-prefs-v1') !== before;
    const happened =
      onSelect.mock.calls.length > 0
        ? 'select'
        : commands.some(([command]) => command === 'open_file')
          ? 'open'
          : commands.some(([command]) => command === 'reveal_file')
            ? 'reveal'
            : favorited
              ? 'favorite'
              : 'nothing';
    expect(happened).toBe(outcome);
    if (outcome === 'select') expect(onSelect).toHaveBeenCalledWith(file());
    if (outcome === 'open' || outcome === 'reveal')
      expect(commands).toEqual([[`${outcome}_file`, { path: file().path }]]);
  });

  it('the star fills and turns gold for a favourite and stays visible', async () => {
    const kit = await load();
    renderIn(kit, <kit.FileRow file={file()} />);
    const star = screen.getByRole('button', { name: 'Add to favorites' });
    expect(star.classList.contains('row-hover-only')).toBe(true);
    fireEvent.click(star);
    const marked = screen.getByRole('button', { name: 'Remove from favorites' });
    expect(marked.classList.contains('is-favorite')).toBe(true);
    expect(marked.querySelector('svg')!.getAttribute('fill')).toBe('currentColor');
  });

  it.each([
    { action: 'Open', command: 'open_file', title: "Couldn't open the file" },
    { action: 'Show in folder', command: 'reveal_file', title: "Couldn't show the file" },
  ])('a failing $action shows "$title" with the backend text', async ({ action, command, title }) => {
    const bridge = fakeBridge('main', (name) => {
      if (name === command) throw 'This file was moved or deleted since it was indexed.';
      return null;
    });
    const kit = await load(bridge);
    renderIn(kit, <kit.FileRow file={file()} />);
    fireEvent.click(screen.getByRole('button', { name: action }));
    expect(await toasts()).toEqual([
      { tone: 'danger', title, description: 'This file was moved or deleted since it was indexed.' },
    ]);
  });
});

describe('FileList', () => {
  const many = (count: number) =>
    Array.from({ length: count }, (_, at) =>
      file({ id: at + 1, path: `/home/u/Documents/f${at}.pdf`, name: `f${at}.pdf` }),
    );

  // Drawing the rows below takes jsdom a while, longer on a busy machine.
  const ROWS_WAIT = { timeout: 15_000 };

  afterEach(() => {
    Object.defineProperty(window, 'innerHeight', { value: 768, configurable: true });
    vi.restoreAllMocks();
  });

  /** The list's top in the window, as the page lays it out (jsdom lays nothing out). */
  function listTopAt(top: number) {
    const real = HTMLElement.prototype.getBoundingClientRect;
    return vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('file-list')
        ? DOMRect.fromRect({ x: 0, y: top, width: 800, height: 0 })
        : real.call(this);
    });
  }

  it.each([
    // From the list's top to the window's bottom, and one row more: 840 px hold 11.7 full rows
    // (66 px and a 6 px gap), or 14.5 compact ones (52 and 6).
    { compact: false, height: 840, top: 0, where: 'at the top', first: 13 },
    { compact: true, height: 840, top: 0, where: 'at the top', first: 16 },
    { compact: false, height: 1400, top: 0, where: 'at the top', first: 21 },
    // Below the form and a folder card only a few rows are in view; scrolled down, more are.
    { compact: false, height: 840, top: 560, where: '560 px down', first: 5 },
    { compact: false, height: 840, top: 700, where: '700 px down', first: 3 },
    { compact: false, height: 840, top: -1000, where: 'scrolled 1000 px past', first: 27 },
  ])(
    'a new list of 150 $where in a $height px window draws its $first rows in view first, the rest after that frame (compact: $compact)',
    async ({ compact, height, top, first }) => {
      Object.defineProperty(window, 'innerHeight', { value: height, configurable: true });
      listTopAt(top);
      const kit = await load();
      const { container, rerender } = renderIn(kit, <kit.FileList files={many(150)} compact={compact} />);
      const rows = () => container.querySelectorAll('.file-row').length;
      // The rows still to come keep their room, so the list keeps its length.
      const room = () => {
        const spacer = container.querySelector<HTMLElement>('.file-list-spacer');
        return spacer ? parseFloat(spacer.style.height) : 0;
      };
      const pitch = compact ? 58 : 72;
      // The first list starts from as many rows as were in view below the list before it
      // (another case's), and draws more at once when more are in view.
      expect(rows()).toBeGreaterThanOrEqual(first);
      expect(room()).toBe((150 - rows()) * pitch - 6);
      await waitFor(() => expect([rows(), room()]).toEqual([150, 0]), ROWS_WAIT);

      // The next list draws just the rows in view first.
      rerender(
        <kit.KitProvider theme="cobalt">
          <kit.FileList files={many(150).reverse()} compact={compact} />
        </kit.KitProvider>,
      );
      expect([rows(), room()]).toEqual([first, (150 - first) * pitch - 6]);
      await waitFor(() => expect([rows(), room()]).toEqual([150, 0]), ROWS_WAIT);
    },
  );
});

describe('FileList: a jump to the end of a long list before its rows below are drawn', () => {
  const many = (count: number) =>
    Array.from({ length: count }, (_, at) =>
      file({ id: at + 1, path: `/home/u/Documents/f${at}.pdf`, name: `f${at}.pdf` }),
    );

  afterEach(() => {
    vi.restoreAllMocks();
  });

  /**
   * Rows laid out `height` px high inside a 1 px border and 12 px padding, 6 px apart, in a list
   * at the window's top (jsdom lays nothing out).
   */
  function rowsOf(height: number) {
    const realBox = HTMLElement.prototype.getBoundingClientRect;
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      if (this.classList.contains('file-row')) return DOMRect.fromRect({ x: 0, y: 0, width: 800, height });
      if (this.classList.contains('file-list')) return DOMRect.fromRect({ x: 0, y: 0, width: 800, height: 0 });
      return realBox.call(this);
    });
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('file-row') ? height - 2 : 0;
    });
    const realStyle = window.getComputedStyle.bind(window);
    vi.spyOn(window, 'getComputedStyle').mockImplementation((element, pseudo) => {
      const style = realStyle(element, pseudo);
      if (element.classList.contains('file-list')) return { ...style, rowGap: '6px' } as CSSStyleDeclaration;
      if (element.classList.contains('file-row'))
        return { ...style, paddingTop: '12px', paddingBottom: '12px' } as CSSStyleDeclaration;
      return style;
    });
  }

  // Rows as the fonts of one machine or another draw them; the spacer stands in for the rows
  // still to come at the pitch of a drawn row, not at the one files.css would give.
  it.each([
    { height: 68, compact: false },
    { height: 74, compact: false },
    { height: 56, compact: true },
  ])('rows $height px high (compact: $compact): the spacer is as long as its rows', async ({ height, compact }) => {
    rowsOf(height);
    const kit = await load();
    const { container } = renderIn(kit, <kit.FileList files={many(150)} compact={compact} />);
    const rows = container.querySelectorAll('.file-row').length;
    const spacer = container.querySelector<HTMLElement>('.file-list-spacer');
    expect(spacer).not.toBeNull();
    expect(parseFloat(spacer!.style.height)).toBe((150 - rows) * (height + 6) - 6);
    // A row not yet laid out keeps the room inside its padding that a drawn one measured.
    expect(container.querySelector<HTMLElement>('.file-list')!.style.getPropertyValue('--file-row-inner')).toBe(
      `${height - 2 - 24}px`,
    );
  });

  // What the user does in the first frame of a new list, and whether the rows below are drawn
  // before the page moves.
  it.each([
    { what: 'End', on: 'page', event: 'keydown', key: 'End', drawn: true },
    { what: 'Control+End', on: 'page', event: 'keydown', key: 'End', drawn: true },
    { what: 'PageDown', on: 'page', event: 'keydown', key: 'PageDown', drawn: true },
    { what: 'Space', on: 'page', event: 'keydown', key: ' ', drawn: true },
    { what: 'Down arrow', on: 'page', event: 'keydown', key: 'ArrowDown', drawn: true },
    { what: 'a wheel turn', on: 'page', event: 'wheel', drawn: true },
    { what: 'a finger on the screen', on: 'page', event: 'touchstart', drawn: true },
    { what: 'a scroll from the scrollbar', on: 'window', event: 'scroll', drawn: true },
    { what: 'End in the search field', on: 'field', event: 'keydown', key: 'End', drawn: false },
    { what: 'Space in the search field', on: 'field', event: 'keydown', key: ' ', drawn: false },
    { what: 'a letter typed', on: 'page', event: 'keydown', key: 'a', drawn: false },
  ] as const)('$what: the rows below drawn at once, $drawn', async (step) => {
    rowsOf(68);
    const kit = await load();
    const { container } = renderIn(
      kit,
      <>
        <input type="search" aria-label="field" />
        <kit.FileList files={many(150)} />
      </>,
    );
    const rows = () => container.querySelectorAll('.file-row').length;
    expect(rows()).toBeLessThan(150);
    const target = { page: document.body, window, field: screen.getByRole('searchbox') }[step.on];
    const init = { key: 'key' in step ? step.key : undefined, ctrlKey: step.what === 'Control+End', bubbles: true };
    const event =
      step.event === 'keydown'
        ? new KeyboardEvent('keydown', init)
        : step.event === 'wheel'
          ? new WheelEvent('wheel', { deltaY: 3000, bubbles: true })
          : new Event(step.event, { bubbles: true });
    target.dispatchEvent(event);
    expect(rows() === 150, `rows drawn: ${rows()}`).toBe(step.drawn);
    expect(container.querySelectorAll('.file-list-spacer').length).toBe(step.drawn ? 0 : 1);
  });
});

describe('double click across what the first click brought', () => {
  function press(element: Element, x: number, detail: number) {
    fireEvent.pointerDown(element, { clientX: x, clientY: 10, button: 0 });
    fireEvent.mouseDown(element, { clientX: x, clientY: 10, detail });
    fireEvent.pointerUp(element, { clientX: x, clientY: 10 });
    fireEvent.mouseUp(element, { clientX: x, clientY: 10, detail });
    fireEvent.click(element, { clientX: x, clientY: 10, detail });
    if (detail === 2) fireEvent.doubleClick(element, { clientX: x, clientY: 10, detail });
  }

  it('the second press on the sheet backdrop opens the file and leaves the sheet alone', async () => {
    // The double-click window is counted on a clock that a busy machine cannot stretch.
    vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'] });
    const bridge = fakeBridge();
    const kit = await load(bridge);
    function Page() {
      const [selected, setSelected] = React.useState<FileRecord | null>(null);
      return (
        <>
          <kit.FileList files={[file()]} onSelect={setSelected} selectedPath={selected?.path} />
          <kit.FileDetailsSheet file={selected} onClose={() => setSelected(null)} />
        </>
      );
    }
    renderIn(kit, <Page />);
    press(screen.getByRole('button', { name: /estimate\.xlsx/ }), 100, 1);
    await act(async () => {});
    const backdrop = document.querySelector('.mrv-scrim')!;
    expect(backdrop).toBeTruthy();
    press(backdrop, 101, 2);
    await act(async () => {});
    expect(sent(bridge)).toEqual([['open_file', { path: file().path }]]);
    expect(screen.getByRole('dialog')).toBeTruthy();
    vi.useRealTimers();
  });

  it('the second press on the row that replaced a folder row opens the folder', async () => {
    const bridge = fakeBridge();
    const kit = await load(bridge);
    const folder: FolderMatch = {
      path: '/home/u/Documents/Clients/Hillside',
      name: 'Hillside',
      file_count: 1,
      size_bytes: 2048,
      latest_modified: null,
      source_root: '/home/u/Documents',
    };
    vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'] });
    const onSelect = vi.fn();
    function Page() {
      const [inside, setInside] = React.useState(false);
      return inside ? (
        <kit.FileRow file={file()} onSelect={onSelect} />
      ) : (
        <kit.FolderRow folder={folder} onSearchInside={() => setInside(true)} />
      );
    }
    renderIn(kit, <Page />);
    expect(screen.getByText(/1 file · 2\.0 KB · changed unknown date$/)).toBeTruthy();
    press(screen.getByRole('button', { name: /Hillside/ }), 50, 1);
    await act(async () => {});
    press(screen.getByRole('button', { name: /estimate\.xlsx/ }), 50, 2);
    await act(async () => {});
    expect(sent(bridge)).toEqual([['open_file', { path: folder.path }]]);
    expect(onSelect).not.toHaveBeenCalled();
    vi.useRealTimers();
  });

  it('a press far away or late is an ordinary press', async () => {
    vi.useFakeTimers();
    const bridge = fakeBridge();
    const kit = await load(bridge);
    const onSelect = vi.fn();
    renderIn(kit, <kit.FileRow file={file()} onSelect={onSelect} />);
    const row = screen.getByRole('button', { name: /estimate\.xlsx/ });
    press(row, 10, 1);
    vi.advanceTimersByTime(600);
    press(row, 10, 1);
    expect(onSelect).toHaveBeenCalledTimes(2);
    expect(sent(bridge)).toEqual([]);
    vi.useRealTimers();
  });
});

describe('FileDetailsSheet', () => {
  it.each([
    { extension: 'pdf', kind: 'PDF', type: '.pdf' },
    { extension: 'key', kind: 'Slide', type: '.key' },
    { extension: 'dwg', kind: 'CAD & design', type: '.dwg' },
    { extension: '', kind: 'File', type: '.none' },
  ])('a .$extension file reads "$kind"', async ({ extension, kind, type }) => {
    const kit = await load();
    const record = file({ extension, name: 'x', path: '/home/u/Documents/Clients/x', created_at: null });
    renderIn(kit, <kit.FileDetailsSheet file={record} onClose={() => {}} />);
    const sheet = await screen.findByRole('dialog');
    expect(sheet.querySelector('.mrv-overlay-description')!.textContent).toBe(kind);
    const facts = Object.fromEntries(
      [...sheet.querySelectorAll('dt')].map((term) => [term.textContent, term.nextElementSibling!.textContent]),
    );
    expect(facts).toMatchObject({
      Folder: 'Clients',
      Created: 'Unknown',
      Size: '178 KB',
      Type: type,
      Path: record.path,
    });
    expect(sheet.querySelector('dd[title]')!.getAttribute('title')).toBe('/home/u/Documents/Clients');
  });

  it('copies the path, or says it could not', async () => {
    const kit = await load();
    const writeText = vi.fn(async () => {});
    setClipboard({ writeText });
    renderIn(kit, <kit.FileDetailsSheet file={file()} onClose={() => {}} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Copy path' }));
    expect(await toasts()).toEqual([{ tone: 'success', title: 'Path copied', description: '' }]);
    expect(writeText).toHaveBeenCalledWith(file().path);

    setClipboard(undefined);
    fireEvent.click(screen.getByRole('button', { name: 'Copy path' }));
    expect((await toasts())[0]).toEqual({ tone: 'danger', title: "Couldn't copy the path", description: '' });
  });

  it('Escape closes it through onClose', async () => {
    const kit = await load();
    const onClose = vi.fn();
    renderIn(kit, <kit.FileDetailsSheet file={file()} onClose={onClose} />);
    fireEvent.keyDown(await screen.findByRole('dialog'), { key: 'Escape' });
    expect(onClose).toHaveBeenCalled();
  });
});

describe('FolderRow', () => {
  it('a failing open says "Couldn\'t open the folder"', async () => {
    const bridge = fakeBridge('main', () => {
      throw 'No such file or directory';
    });
    const kit = await load(bridge);
    const folder = {
      path: '/gone',
      name: 'gone',
      file_count: 3,
      size_bytes: 0,
      latest_modified: null,
      source_root: '/',
    };
    renderIn(kit, <kit.FolderRow folder={folder} onSearchInside={() => {}} />);
    expect(screen.getByText(/3 files · 0 B/)).toBeTruthy();
    fireEvent.keyDown(screen.getByRole('button', { name: /gone/ }), { key: 'Enter' });
    expect(await toasts()).toEqual([
      { tone: 'danger', title: "Couldn't open the folder", description: 'No such file or directory' },
    ]);
  });
});
