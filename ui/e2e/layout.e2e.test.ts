// Layout faults seen from outside: a long folder name, Home's "Last indexed" at 1280 px, the
// quick window's key caps in dark mode. Screenshots go to test-results/.
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, inject, it } from 'vitest';
import { sharedBrowser, shots } from './browser';
import { installShell, type ShellOptions } from './fake-shell';
import { decodePng } from './png';

const browser = sharedBrowser();

type Scheme = 'light' | 'dark';

async function open(options: ShellOptions, scheme: Scheme, width: number, height = 900) {
  const page = await browser.context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.addInitScript(() => localStorage.setItem('pindor-prefs-v1', JSON.stringify({ onboarded: true })));
  await page.addInitScript(installShell, options);
  await page.setViewportSize({ width, height });
  await page.emulateMedia({ colorScheme: scheme, reducedMotion: 'reduce' });
  await page.goto(`${inject('baseUrl')}/index.html`);
  return { page, errors };
}

const sideways = (page: Page) =>
  page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);

const LONG_NAME = 'QuarterlyReportsAndPlans'.repeat(21);

const LOOKS = [
  { scheme: 'light', width: 1280 },
  { scheme: 'dark', width: 1280 },
  { scheme: 'light', width: 800 },
  { scheme: 'dark', width: 800 },
] as const;

describe('a long folder name breaks the Folders card', () => {
  it.each(LOOKS)('a $width px window in $scheme mode: cut with an ellipsis, no sideways scroll', async (look) => {
    expect(LONG_NAME.length).toBeGreaterThanOrEqual(500);
    const { page, errors } = await open({ latency: 5, rootName: LONG_NAME }, look.scheme, look.width);
    if (look.width <= 860) await page.getByRole('button', { name: 'Open menu' }).click();
    await page.locator('.ws-nav').getByRole('button', { name: 'Settings' }).click();
    const name = page.locator('.folder-list > li').first().locator('strong');
    await name.waitFor();
    expect(await sideways(page)).toBe(0);
    expect(await name.getAttribute('title')).toBe(`/home/tester/${LONG_NAME}`);
    const cut = await name.evaluate((element) => ({
      overflow: getComputedStyle(element).textOverflow,
      cut: element.scrollWidth > element.clientWidth,
    }));
    expect(cut).toEqual({ overflow: 'ellipsis', cut: true });
    // The bin stays beside the name, inside the card.
    const bin = await page.getByRole('button', { name: /^Stop searching Quarterly/ }).boundingBox();
    const card = await page.locator('.folder-list').boundingBox();
    expect(bin!.x + bin!.width).toBeLessThanOrEqual(card!.x + card!.width + 1);
    await page.screenshot({ path: resolve(shots, `settings-long-name-${look.width}-${look.scheme}.png`) });
    // The sidebar cuts the name too, and tells the whole path.
    expect(await page.locator('.ws-folder[title]').first().getAttribute('title')).toBe(`/home/tester/${LONG_NAME}`);
    for (const label of ['Home', 'Search', 'Clean up', 'History']) {
      if (look.width <= 860) await page.getByRole('button', { name: 'Open menu' }).click();
      await page.locator('.ws-nav').getByRole('button', { name: label }).click();
      await page.locator('h1.ws-title', { hasText: label }).waitFor();
      expect(await sideways(page), label).toBe(0);
    }
    expect(errors).toEqual([]);
    await page.close();
  });
});

// Today and yesterday evening, the longest times of day the card shows.
const today = () => {
  const at = new Date();
  at.setHours(10, 5, 0, 0);
  return Math.floor(at.getTime() / 1000);
};
const yesterdayEvening = () => {
  const at = new Date();
  at.setDate(at.getDate() - 1);
  at.setHours(22, 47, 0, 0);
  return Math.floor(at.getTime() / 1000);
};

describe("Home's Last indexed wraps", () => {
  it.each([
    { when: 'today at 10:05', indexedAt: today, scheme: 'light' },
    { when: 'yesterday at 22:47', indexedAt: yesterdayEvening, scheme: 'dark' },
  ] as const)('at 1280 px, indexed $when: every total on one line, uncut', async ({ indexedAt, scheme }) => {
    const { page, errors } = await open({ latency: 5, indexedAt: indexedAt() }, scheme, 1280);
    await page.locator('.kpi-grid').waitFor();
    await page.locator('.ws-kpi strong', { hasText: /Today|Yesterday/ }).waitFor();
    const values = await page.locator('.ws-kpi strong').evaluateAll((elements) =>
      elements.map((element) => {
        // The card stretches its rows, so the lines are counted from the text's own boxes.
        const range = document.createRange();
        range.selectNodeContents(element);
        const tops = new Set([...range.getClientRects()].map((box) => Math.round(box.top)));
        return { text: element.textContent, lines: tops.size, cut: element.scrollWidth > element.clientWidth };
      }),
    );
    for (const value of values) expect(value, value.text ?? '').toMatchObject({ lines: 1, cut: false });
    await page.screenshot({ path: resolve(shots, `home-1280-${scheme}.png`) });
    expect(errors).toEqual([]);
    await page.close();
  });
});

// A year ago, the longest date the card shows.
const lastYear = () => {
  const at = new Date();
  at.setFullYear(at.getFullYear() - 1, 8, 30);
  return Math.floor(at.getTime() / 1000);
};

describe("Home's totals at every width", () => {
  it.each([
    { when: 'never (nothing indexed)', indexedAt: () => null, scheme: 'light' },
    { when: 'never (nothing indexed)', indexedAt: () => null, scheme: 'dark' },
    { when: 'yesterday at 22:47', indexedAt: yesterdayEvening, scheme: 'light' },
    { when: 'a year ago', indexedAt: lastYear, scheme: 'dark' },
  ] as const)('indexed $when, $scheme: every value whole on one line, clear of its icon', async (look) => {
    const { page, errors } = await open({ latency: 5, indexedAt: look.indexedAt() }, look.scheme, 1280);
    await page.locator('.kpi-grid').waitFor();
    await page.locator('.ws-kpi strong').nth(3).filter({ hasText: /\S/ }).waitFor();
    const faults: string[] = [];
    // From a phone's width to a wide screen; the window itself is at least 900 px wide.
    for (let width = 320; width <= 1920; width += 20) {
      await page.setViewportSize({ width, height: 900 });
      // The page may hear of the new size only after the call returns (on a busy machine
      // later than the next frames): wait for it, then for the frames it is laid out and
      // drawn in, so the values are measured as the window shows them.
      await page.waitForFunction((wide) => window.innerWidth === wide, width);
      // What the window shows: the frame after the resize has been laid out and drawn.
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      const cards = await page.locator('.ws-kpi').evaluateAll((elements) =>
        elements.map((card) => {
          const value = card.querySelector('strong')!;
          const range = document.createRange();
          range.selectNodeContents(value);
          const boxes = [...range.getClientRects()];
          const text = boxes.reduce((right, box) => Math.max(right, box.right), 0);
          const icon = card.querySelector('.ws-kpi-icon')!.getBoundingClientRect();
          const top = Math.min(...boxes.map((box) => box.top));
          return {
            value: value.textContent,
            lines: new Set(boxes.map((box) => Math.round(box.top))).size,
            cut: value.scrollWidth > value.clientWidth,
            // The text runs under the corner icon only if it reaches past its left edge at its height.
            underIcon: text > icon.left && top < icon.bottom,
            size: getComputedStyle(value).fontSize,
          };
        }),
      );
      for (const card of cards)
        if (card.lines !== 1 || card.cut || card.underIcon) faults.push(`${width} px: ${JSON.stringify(card)}`);
      if (width === 1280 || width === 900) {
        await page.screenshot({
          path: resolve(shots, `home-totals-${width}-${look.scheme}-${look.when.split(' ')[0]}.png`),
        });
      }
    }
    expect(faults).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  });
});

// The contrast of two colours as the web's guidelines count it.
const contrast = (a: string, b: string) => {
  const luminance = (colour: string) => {
    const [r, g, b] = (colour.match(/[\d.]+/g) ?? []).slice(0, 3).map(Number);
    const linear = (c: number) => (c / 255 <= 0.03928 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  };
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
};

const CAPS = [
  { where: 'the quick window footer', label: 'quick', cap: '.quick-foot kbd', width: 680, height: 440 },
  { where: 'the Search tips', label: 'main', cap: '.tips kbd', width: 1280, height: 900 },
  { where: 'the top bar', label: 'main', cap: '.ws-search kbd', width: 1280, height: 900 },
] as const;

describe('dark mode: key caps without a visible frame', () => {
  it.each(CAPS.flatMap((place) => (['light', 'dark'] as const).map((scheme) => ({ ...place, scheme }))))(
    '$where in $scheme mode: the cap has a frame apart from what is around it',
    async ({ label, cap: selector, width, height, scheme, where }) => {
      const { page, errors } = await open({ latency: 5, label }, scheme, width, height);
      if (where === 'the Search tips') await page.locator('.ws-nav').getByRole('button', { name: 'Search' }).click();
      const cap = page.locator(selector).first();
      await cap.waitFor();
      const colours = await cap.evaluate((element) => {
        // The colour a surface shows: its own background, else the nearest one behind it.
        let behind = 'rgb(255, 255, 255)';
        for (let at = element.parentElement; at; at = at.parentElement) {
          const colour = getComputedStyle(at).backgroundColor;
          if (colour !== 'rgba(0, 0, 0, 0)') {
            behind = colour;
            break;
          }
        }
        return { border: getComputedStyle(element).borderTopColor, behind };
      });
      // A frame that stands apart from what is around it, as a hairline does in light mode.
      expect(contrast(colours.border, colours.behind), JSON.stringify(colours)).toBeGreaterThan(1.3);
      await page.screenshot({ path: resolve(shots, `caps-${label}-${width}-${scheme}.png`) });
      expect(errors).toEqual([]);
      await page.close();
    },
  );
});

describe('the Search kind chips in dark mode', () => {
  it('every kind swatch stands apart from its chip', async () => {
    const { page, errors } = await open({ latency: 5 }, 'dark', 1280);
    await page.locator('.ws-nav').getByRole('button', { name: 'Search' }).click();
    await page.locator('.kind-chips .chip-swatch').first().waitFor();
    const swatches = await page.locator('.kind-chips .chip').evaluateAll((chips) =>
      chips.map((chip) => {
        const swatch = chip.querySelector('.chip-swatch')!;
        const style = getComputedStyle(swatch);
        const under = getComputedStyle(chip).backgroundColor;
        // A colour (oklab from color-mix, partly clear) as it shows over the chip, in rgb().
        const painted = (colour: string) => {
          const canvas = document.createElement('canvas').getContext('2d')!;
          for (const layer of [under, colour]) {
            canvas.fillStyle = layer;
            canvas.fillRect(0, 0, 1, 1);
          }
          const [r, g, b] = canvas.getImageData(0, 0, 1, 1).data;
          return `rgb(${r}, ${g}, ${b})`;
        };
        // The ring, where there is one, else the fill, is what the eye finds on the chip.
        const ring = style.boxShadow === 'none' ? null : style.boxShadow.replace(/-?[\d.]+px/g, '').trim();
        return { kind: chip.textContent, edge: painted(ring ?? style.backgroundColor), chip: painted(under) };
      }),
    );
    for (const { kind, edge, chip } of swatches) expect(contrast(edge, chip), kind ?? '').toBeGreaterThan(1.5);
    expect(errors).toEqual([]);
    await page.close();
  });
});

// The window at its smallest size.
describe('at 900 × 620', () => {
  it.each(['light', 'dark'] as const)(
    'in %s mode the big fields end their placeholders in "…" and Search keeps its results in the upper half',
    async (scheme) => {
      const { page, errors } = await open({ latency: 5 }, scheme, 900, 620);
      const cut = (field: string) =>
        page.locator(field).evaluate((element) => {
          const hint = getComputedStyle(element, '::after');
          return { shown: hint.display !== 'none', overflow: hint.textOverflow, text: hint.content };
        });
      await page.locator('.home-search .big-search-field').waitFor();
      expect(await cut('.home-search .big-search-field')).toEqual({
        shown: true,
        overflow: 'ellipsis',
        text: '"Describe it: the drainage estimate from last week"',
      });
      await page.screenshot({ path: resolve(shots, `home-900x620-${scheme}.png`) });
      await page.locator('.ws-nav').getByRole('button', { name: 'Search' }).click();
      await page.getByRole('searchbox', { name: 'Search your files' }).fill('report');
      await page.locator('.file-row').first().waitFor();
      expect((await cut('.big-search .big-search-field')).shown).toBe(false);
      const top = await page
        .locator('.card.panel.results')
        .first()
        .evaluate((panel) => panel.getBoundingClientRect().top);
      expect(top).toBeLessThan(620 / 2);
      const chips = page.locator('.kind-chips');
      expect(await chips.evaluate((row) => Math.round(row.getBoundingClientRect().height))).toBeLessThan(50);
      // Every kind is still there, at the end of a sideways scroll.
      await chips.getByRole('button', { name: 'Code' }).click();
      expect(await chips.getByRole('button', { name: 'Code' }).getAttribute('aria-pressed')).toBe('true');
      await page.screenshot({ path: resolve(shots, `search-900x620-${scheme}.png`) });
      expect(errors).toEqual([]);
      await page.close();
    },
  );
});

// A new list of results draws only its rows in view in its first frame, and the rest a frame
// later: how many are in view depends on what lies above the list and on the scroll.
describe('a new result list in its first frame', () => {
  // Resolves, in the frame that first shows rows of `words`, with the place of the room kept
  // for the rows still to come (none: every row drawn) and the window's height.
  const firstFrame = (page: Page, words: string) =>
    page.evaluate(
      (words) =>
        new Promise<{ room: number | null; height: number; rows: number }>((done) => {
          const seen = new MutationObserver(() => {
            if (!document.querySelector(`.results .file-row strong[title^="${words}-"]`)) return;
            seen.disconnect();
            requestAnimationFrame(() => {
              const room = document.querySelector('.results .file-list-spacer');
              done({
                room: room ? room.getBoundingClientRect().top : null,
                height: window.innerHeight,
                rows: room?.parentElement?.querySelectorAll('.file-row').length ?? 150,
              });
            });
          });
          seen.observe(document.body, { subtree: true, childList: true });
        }),
      words,
    );

  it.each([
    { folders: 0, scrolled: false, case: 'at the top of the page' },
    { folders: 4, scrolled: false, case: 'below a card of folders' },
    { folders: 0, scrolled: true, case: 'after scrolling down the previous list' },
  ])('$case: every row in view is drawn, the rest of the list kept as room', async ({ folders, scrolled }) => {
    const { page, errors } = await open({ latency: 5, found: { files: 150, folders } }, 'light', 1280, 840);
    await page.locator('.ws-nav').getByRole('button', { name: 'Search' }).click();
    const field = page.getByRole('searchbox', { name: 'Search your files' });
    let words = 'report';
    let frame = firstFrame(page, words);
    await field.fill(words);
    if (scrolled) {
      await frame;
      await page.locator('.results .file-row').nth(149).waitFor();
      await page.evaluate(() => window.scrollTo(0, 3000));
      words = 'reports';
      frame = firstFrame(page, words);
      await field.fill(words);
    }
    const { room, height, rows } = await frame;
    expect(room).not.toBeNull();
    expect(room!).toBeGreaterThanOrEqual(height);
    expect(rows).toBeLessThan(150);
    // The rest follow, the list as long as before.
    await page.locator('.results .file-row').nth(149).waitFor();
    expect(await page.locator('.results .file-list-spacer').count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });
});

// The result cards are drawn again at every key, and a blurred box-shadow made every such
// repaint 7-9 ms longer in the window; their shadow is a picture of it. It must look the same.
describe('the result cards draw their shadow from a picture', () => {
  it.each(['light', 'dark'] as const)('in %s mode, what box-shadow would draw', async (scheme) => {
    const { page, errors } = await open({ latency: 5 }, scheme, 1280);
    await page.locator('.ws-nav').getByRole('button', { name: 'Search' }).click();
    await page.getByRole('searchbox', { name: 'Search your files' }).fill('report');
    const card = page.locator('.card.panel.results').last();
    await card.locator('.file-row').first().waitFor();
    await page.mouse.move(0, 0);
    const box = (await card.boundingBox())!;
    // The shadow reaches 28 px below the card and 24 px beside it; the bottom corners, an
    // edge and the card's own edge are in this clip.
    const clip = { x: box.x - 30, y: Math.max(0, box.y - 30), width: 220, height: 160 };
    const shot = async () => decodePng(await page.screenshot({ clip, animations: 'disabled' }));
    const picture = await shot();
    await page.addStyleTag({
      content: '.card.results { box-shadow: var(--shadow) !important } .card.results::before { display: none }',
    });
    const drawn = await shot();
    expect(await card.evaluate((element) => getComputedStyle(element, '::before').borderImageSource)).toContain(
      'data:image/png',
    );
    let worst = 0;
    let shaded = 0;
    for (let i = 0; i < picture.data.length; i += 4) {
      const difference = Math.max(
        ...[0, 1, 2].map((channel) => Math.abs(picture.data[i + channel] - drawn.data[i + channel])),
      );
      worst = Math.max(worst, difference);
      const background = drawn.data[4 * (clip.width - 1)]; // the top right corner, beyond the shadow
      if (Math.abs(drawn.data[i] - background) > 2) shaded += 1;
    }
    // Something is shaded (the comparison is not of two blank areas) and the two agree to a
    // few levels (the engine's blur is three box blurs, the picture's an exact Gaussian).
    expect(shaded).toBeGreaterThan(500);
    expect(worst).toBeLessThanOrEqual(3);
    expect(errors).toEqual([]);
    await page.close();
  });
});

// 150 results, and End pressed as they arrive: the page lands at the list's end, and what the
// window shows in every frame is rows, never the room kept for rows not drawn yet.
describe('a jump to the end of a long result list', () => {
  it.each([
    { key: 'End', width: 1280, height: 900, motion: 'reduce' },
    { key: 'End', width: 1280, height: 900, motion: 'no-preference' },
    { key: 'Control+End', width: 900, height: 620, motion: 'reduce' },
    { key: 'PageDown', width: 1280, height: 900, motion: 'reduce' },
  ] as const)(
    '$key in the first frame at $width × $height, motion $motion: no room on screen, the end in view',
    async (look) => {
      const { page, errors } = await open(
        { latency: 5, found: { files: 150, folders: 0 }, heldSearches: true },
        'light',
        look.width,
        look.height,
      );
      await page.emulateMedia({ reducedMotion: look.motion });
      await page.locator('.ws-nav').getByRole('button', { name: 'Search' }).click();
      const field = page.getByRole('searchbox', { name: 'Search your files' });
      await field.fill('report');
      await field.press('Enter');
      // The keys scroll the page, not the field's text.
      await page.locator('h1.ws-title').click();
      // In every frame from the first row on: how much of the spacer is in view, and how long
      // the page is; and whether the key came while rows were still to be drawn.
      await page.evaluate(() => {
        const seen = window as unknown as { frames: Array<{ room: number; length: number }>; partialAtKey?: boolean };
        seen.frames = [];
        addEventListener(
          'keydown',
          () => (seen.partialAtKey ??= !!document.querySelector('.results .file-list-spacer')),
          true,
        );
        const watch = () => {
          if (document.querySelector('.results .file-row')) {
            const spacer = document.querySelector('.results .file-list-spacer')?.getBoundingClientRect();
            const room = spacer ? Math.max(0, Math.min(spacer.bottom, innerHeight) - Math.max(spacer.top, 0)) : 0;
            seen.frames.push({ room, length: document.scrollingElement!.scrollHeight });
          }
          requestAnimationFrame(watch);
        };
        requestAnimationFrame(watch);
      });
      // The answer lands while the page is busy for 400 ms, and the key, pressed meanwhile,
      // is handled right after the list's first rows.
      await Promise.all([
        page.evaluate(() => {
          (window as unknown as { __SHELL_RELEASE__: () => void }).__SHELL_RELEASE__();
          const start = performance.now();
          while (performance.now() - start < 400);
        }),
        (async () => {
          await page.waitForTimeout(150);
          await page.keyboard.press(look.key);
        })(),
      ]);
      await page.locator('.results .file-row').nth(149).waitFor({ state: 'attached' });
      // The scroll glides to its end over some frames; End ends it with the last row in view.
      const landed =
        look.key === 'PageDown' ||
        (await page
          .waitForFunction(
            () => {
              const rows = document.querySelectorAll('.results .file-row');
              const box = rows[rows.length - 1]?.getBoundingClientRect();
              return rows.length === 150 && !!box && box.bottom <= innerHeight + 1 && box.bottom > 0;
            },
            undefined,
            { timeout: 15_000 },
          )
          .then(
            () => true,
            () => false,
          ));
      const { frames, partialAtKey } = await page.evaluate(() => {
        const seen = window as unknown as { frames: Array<{ room: number; length: number }>; partialAtKey?: boolean };
        return { frames: seen.frames, partialAtKey: seen.partialAtKey };
      });
      const context = JSON.stringify({ partialAtKey, first: frames.slice(0, 3) });
      expect(landed, `the last row in view at the end: ${context}`).toBe(true);
      expect(frames.length, context).toBeGreaterThan(0);
      expect(Math.max(...frames.map((frame) => frame.room)), context).toBe(0);
      // The list is as long in its first frame as once every row is drawn.
      expect(new Set(frames.map((frame) => frame.length)).size, context).toBe(1);
      await page.screenshot({ path: resolve(shots, `search-end-${look.width}-${look.key}-${look.motion}.png`) });
      expect(errors).toEqual([]);
      await page.close();
    },
  );
});
