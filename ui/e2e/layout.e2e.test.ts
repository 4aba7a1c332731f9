// Layout faults seen from outside: a long folder name, Home's "Last indexed" at 1280 px, the
// quick window's key caps in dark mode. Screenshots go to test-results/.
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, inject, it } from 'vitest';
import { sharedBrowser, shots } from './browser';
import { installShell, type ShellOptions } from './fake-shell';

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

describe('dark mode: the quick window footer key caps have no visible frame', () => {
  it.each(['light', 'dark'] as const)('in %s mode each key cap has a frame apart from the footer', async (scheme) => {
    const { page, errors } = await open({ latency: 5, label: 'quick' }, scheme, 680, 440);
    const cap = page.locator('.quick-foot kbd').first();
    await cap.waitFor();
    const colours = await cap.evaluate((element) => {
      // The colour a surface shows: its own background, else the nearest one behind it.
      const shown = (node: Element | null): string => {
        for (let at = node; at; at = at.parentElement) {
          const colour = getComputedStyle(at).backgroundColor;
          if (colour !== 'rgba(0, 0, 0, 0)') return colour;
        }
        return 'rgb(255, 255, 255)';
      };
      return { border: getComputedStyle(element).borderTopColor, behind: shown(element.parentElement) };
    });
    const luminance = (colour: string) => {
      const [r, g, b] = (colour.match(/[\d.]+/g) ?? []).slice(0, 3).map(Number);
      const linear = (c: number) => (c / 255 <= 0.03928 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
      return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
    };
    const [light, dark] = [luminance(colours.border), luminance(colours.behind)].sort((a, b) => b - a);
    // A frame that stands apart from what is around it, as a hairline does in light mode.
    expect((light + 0.05) / (dark + 0.05), JSON.stringify(colours)).toBeGreaterThan(1.3);
    await page.screenshot({ path: resolve(shots, `quick-foot-${scheme}.png`) });
    expect(errors).toEqual([]);
    await page.close();
  });
});
