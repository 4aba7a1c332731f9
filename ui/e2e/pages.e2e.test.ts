import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, inject, it } from 'vitest';
import { computed, openPage, sharedBrowser, shots } from './browser';

const url = `${inject('baseUrl')}/index.html?demo`;
const ESTIMATES = ['drainage-estimate-rev-c.xlsx', 'drainage-estimate-rev-b.xlsx', 'drainage-estimate-rev-a.xlsx'];

const browser = sharedBrowser();

const nav = (page: Page, name: string) => page.locator('.ws-nav').getByRole('button', { name }).click();
const searchField = (page: Page) => page.locator('#search-query');

async function waitForFiles(page: Page, names: string[]) {
  await page.waitForFunction(
    (expected) =>
      JSON.stringify(
        [...document.querySelectorAll('.results .file-row:not(:has(.folder-badge)) strong')].map(
          (node) => node.textContent,
        ),
      ) === JSON.stringify(expected),
    names,
  );
}

describe('pages in the demo', () => {
  it('Home, Search, a saved search and History, as a user goes through them', async () => {
    const { page, errors } = await openPage(browser, url);
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.locator('.home-hero').waitFor();
    expect(await page.locator('.home-hero > p').textContent()).toBe(
      '18,432 files across 3 folders are ready to search.',
    );
    await page.locator('.kpi-grid .ws-kpi').nth(3).waitFor();

    await page.getByRole('button', { name: 'This week', exact: true }).click();
    await page.locator('#search-query').waitFor();
    expect(await page.getByRole('combobox', { name: 'Changed' }).textContent()).toContain('Past 7 days');
    await page.locator('.results').first().waitFor();

    await searchField(page).fill('drainage');
    // The quiet run keeps the week: two of the estimates changed in it.
    await waitForFiles(page, ESTIMATES.slice(0, 2));
    await page.getByRole('button', { name: 'Clear filters' }).first().click();
    await waitForFiles(page, ESTIMATES);

    await searchField(page).fill('hill');
    await page.locator('.results .file-row:has(.folder-badge)').first().waitFor();
    expect(await page.locator('.results .file-row:has(.folder-badge) strong').allTextContents()).toEqual(['Hillside']);
    expect(await page.locator('.results .file-row:has(.folder-badge) .muted').textContent()).toContain('4 files');

    await searchField(page).fill('hillside drainage estimate rev xlsx');
    await searchField(page).press('Enter');
    await waitForFiles(page, ESTIMATES);
    expect(await page.locator('.understood').count()).toBe(0);

    await page.getByRole('button', { name: 'Save search' }).click();
    await page.getByText('Saved “hillside drainage estimate rev xlsx”').waitFor();
    await nav(page, 'Home');
    const saved = page.locator('.chip-saved');
    await saved.waitFor();
    expect((await saved.textContent())?.trim()).toBe('hillside drainage estimate rev xlsx');
    expect(await page.locator('.recent-queries').textContent()).toContain('hillside drainage estimate rev xlsx');
    await saved.click();
    await waitForFiles(page, ESTIMATES);
    expect(await searchField(page).inputValue()).toBe('hillside drainage estimate rev xlsx');

    await nav(page, 'History');
    const item = page.locator('.history-item');
    await item.waitFor();
    expect(await item.locator('strong').textContent()).toBe('Moved 14 site photos into Hillside / Photos');
    expect(await item.locator('.history-text > .muted').first().textContent()).toMatch(/ · 1 file · to Photos$/);
    await item.getByRole('button', { name: 'Undo' }).click();
    await page.getByText('1 file is back where they were.').waitFor();
    expect(await item.locator('.mrv-chip').textContent()).toBe('Undone');
    expect(await item.getByRole('button', { name: 'Undo' }).count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  it.each(['light', 'dark'] as const)('draws each page styled in %s mode', async (scheme) => {
    const { page, errors } = await openPage(browser, url);
    await page.emulateMedia({ colorScheme: scheme, reducedMotion: 'reduce' });
    await page.locator('.home-hero').waitFor();
    await page.locator('.ws-two .file-row').first().waitFor();
    expect(await computed(page, '.kpi-grid', 'display')).toBe('grid');
    expect(await computed(page, '.home-search .mrv-input', 'height')).toBe('52px');
    await page.screenshot({ path: resolve(shots, `home-${scheme}.png`), fullPage: true });

    await nav(page, 'Search');
    await page.locator('.card.tips').waitFor();
    expect(await computed(page, '.big-search .mrv-input', 'font-size')).toBe('17px');
    expect(await computed(page, '.chip-divider', 'width')).toBe('1px');
    await page.screenshot({ path: resolve(shots, `search-tips-${scheme}.png`), fullPage: true });

    await searchField(page).fill('estimate');
    await searchField(page).press('Enter');
    await waitForFiles(page, ESTIMATES);
    await page.screenshot({ path: resolve(shots, `search-results-${scheme}.png`), fullPage: true });

    await nav(page, 'History');
    await page.locator('.history-item').waitFor();
    expect(await computed(page, '.history-item', 'display')).toBe('flex');
    await page.screenshot({ path: resolve(shots, `history-${scheme}.png`), fullPage: true });
    expect(errors).toEqual([]);
    await page.close();
  });

  it.each(['light', 'dark'] as const)(
    'in %s mode lines the "Pick dates" fields up with the selects',
    async (scheme) => {
      const { page, errors } = await openPage(browser, url);
      await page.emulateMedia({ colorScheme: scheme, reducedMotion: 'reduce' });
      await nav(page, 'Search');
      await page.locator('.card.tips').waitFor();
      await page.getByRole('combobox', { name: 'Changed' }).click();
      await page.getByRole('option', { name: 'Pick dates' }).click();
      await page.getByLabel('From').fill('2026-03-01');
      const boxes = await page.locator('.filter-row > .mrv-field').evaluateAll((fields) =>
        fields.map((field) => {
          const label = field.querySelector('.mrv-field-label')!.getBoundingClientRect();
          const control = field.querySelector('.mrv-input')!.getBoundingClientRect();
          return { label: label.top, top: control.top, height: control.height };
        }),
      );
      // Changed, From, To, Folder: labels and fields on the same lines, fields of one height.
      expect(boxes).toHaveLength(4);
      for (const box of boxes) expect(box).toEqual(boxes[0]);
      await page.locator('.filter-row').screenshot({ path: resolve(shots, `search-dates-${scheme}.png`) });
      expect(errors).toEqual([]);
      await page.close();
    },
  );

  it('at 800 px: Home in one column, the Search type row wraps without its divider', async () => {
    const { page, errors } = await openPage(browser, url);
    await page.setViewportSize({ width: 800, height: 900 });
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.locator('.home-hero').waitFor();
    await page.locator('.ws-two .file-row').first().waitFor();
    expect((await computed(page, '.ws-two', 'grid-template-columns')).split(' ')).toHaveLength(1);
    expect((await computed(page, '.kpi-grid', 'grid-template-columns')).split(' ')).toHaveLength(2);
    await page.screenshot({ path: resolve(shots, 'home-800.png'), fullPage: true });
    await page.getByRole('button', { name: 'Open menu' }).click();
    await nav(page, 'Search');
    await searchField(page).fill('hill');
    await page.locator('.results').first().waitFor();
    expect(await computed(page, '.type-row', 'flex-wrap')).toBe('wrap');
    expect(await computed(page, '.chip-divider', 'display')).toBe('none');
    await page.screenshot({ path: resolve(shots, 'search-800.png'), fullPage: true });
    expect(errors).toEqual([]);
    await page.close();
  });
});
