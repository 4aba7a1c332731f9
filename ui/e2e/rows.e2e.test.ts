import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { launch, openPage, settled, type Browser } from './browser';

const shots = resolve(import.meta.dirname, '../test-results');
const HILLSIDE = '/Users/demo/Documents/Clients/Hillside';
const ESTIMATE = `${HILLSIDE}/drainage-estimate-rev-c.pdf`;

let browser: Browser;
beforeAll(async () => {
  mkdirSync(shots, { recursive: true });
  browser = await launch();
});
afterAll(async () => {
  await browser?.close();
});

async function rowsPage() {
  const opened = await openPage(browser, `${inject('baseUrl')}/rows-test.html?demo`);
  // A step that cannot happen fails with its own message before the test's limit.
  opened.page.setDefaultTimeout(10_000);
  await opened.page.emulateMedia({ reducedMotion: 'reduce' });
  await opened.page.locator('.file-row').first().waitFor();
  return opened;
}

/** The paths of the demo's open_file requests so far. */
function opened(page: Page): Promise<string[]> {
  return page.evaluate(() =>
    (window as unknown as { pindorDemoRequests: Array<{ command: string; args: { path: string } }> }).pindorDemoRequests
      .filter((request) => request.command === 'open_file')
      .map((request) => request.args.path),
  );
}

async function waitForOpens(page: Page, count: number): Promise<string[]> {
  await expect.poll(async () => (await opened(page)).length).toBeGreaterThanOrEqual(count);
  // No late second request.
  await page.waitForTimeout(150);
  return opened(page);
}

const files = '[aria-label="Files"] .file-row';

describe('file rows, folder row and details sheet', () => {
  it('a double click opens the file once, whatever the first click brought up', async () => {
    const { page, errors } = await rowsPage();
    await page.locator(files).first().dblclick();
    expect(await waitForOpens(page, 1)).toEqual([ESTIMATE]);
    // The first click selected the row and brought up its sheet, which the
    // second press did not close.
    await expect.poll(() => page.getByRole('dialog', { name: 'drainage-estimate-rev-c.pdf' }).count()).toBe(1);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('a click shows the sheet with the facts, Open opens, Escape closes it', async () => {
    const { page, errors } = await rowsPage();
    await page.locator(files).nth(2).click();
    const sheet = page.getByRole('dialog', { name: 'README' });
    await sheet.waitFor();
    await settled(page, '.file-sheet');
    expect(await page.locator(files).nth(2).getAttribute('aria-pressed')).toBe('true');
    const facts = await sheet
      .locator('.ws-dl')
      .evaluate((list) =>
        [...list.querySelectorAll('dt')].map((term) => [term.textContent, term.nextElementSibling?.textContent]),
      );
    expect(Object.fromEntries(facts)).toMatchObject({
      Folder: 'Notes',
      Size: '1.2 KB',
      Type: '.none',
      Path: '/Users/demo/Documents/Notes/README',
    });
    expect(await sheet.textContent()).toContain('File');
    await page.screenshot({ path: resolve(shots, 'rows-sheet.png') });
    await sheet.getByRole('button', { name: 'Open', exact: true }).click();
    expect(await waitForOpens(page, 1)).toEqual(['/Users/demo/Documents/Notes/README']);
    await page.keyboard.press('Escape');
    await expect.poll(() => page.getByRole('dialog').count()).toBe(0);
    expect(await page.locator(files).nth(2).getAttribute('aria-pressed')).toBe('false');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('the star adds the file to the favourites and takes it out, in the row and the sheet', async () => {
    const { page, errors } = await rowsPage();
    const row = page.locator(files).nth(1);
    const favorites = () =>
      page.evaluate(() => JSON.parse(localStorage.getItem('pindor-prefs-v1') ?? '{}').favorites ?? []);
    await row.hover();
    await row.getByRole('button', { name: 'Add to favorites' }).click();
    const star = row.getByRole('button', { name: 'Remove from favorites' });
    await star.waitFor();
    expect(await star.getAttribute('class')).toContain('is-favorite');
    expect(await favorites()).toEqual([`${HILLSIDE}/site-plan.dwg`]);
    // The star's click neither selected nor opened the row.
    expect(await row.getAttribute('aria-pressed')).toBe('false');
    expect(await page.getByRole('dialog').count()).toBe(0);

    // The sheet's button reads the same favourite and takes it out; the row follows.
    await row.locator('.file-row-text').click();
    const sheet = page.getByRole('dialog', { name: 'site-plan.dwg' });
    await sheet.getByRole('button', { name: 'Remove from favorites' }).click();
    await sheet.getByRole('button', { name: 'Add to favorites' }).waitFor();
    expect(await favorites()).toEqual([]);
    await page.keyboard.press('Escape');
    await expect.poll(() => page.getByRole('dialog').count()).toBe(0);
    expect(await row.getByRole('button', { name: 'Add to favorites' }).getAttribute('class')).toContain(
      'row-hover-only',
    );
    expect(await opened(page)).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('the folder row opens its folder once on a double click, its first click searching inside', async () => {
    const { page, errors } = await rowsPage();
    await page.locator('[aria-label="Folders"] .file-row .file-row-text').dblclick();
    expect(await waitForOpens(page, 1)).toEqual([HILLSIDE]);
    expect(await page.locator('#searched-inside').textContent()).toBe(HILLSIDE);
    expect(errors).toEqual([]);
    await page.close();
  });
});
