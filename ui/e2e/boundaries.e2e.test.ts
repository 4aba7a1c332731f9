// One unexpected value from the backend: the page that cannot draw it shows an error state
// with "Try again" in its place, and the sidebar and the other pages stay.
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, inject, it } from 'vitest';
import { sharedBrowser, shots } from './browser';
import { installShell, type ShellOptions } from './fake-shell';

const browser = sharedBrowser();

async function open(options: ShellOptions, scheme: 'light' | 'dark' = 'light') {
  const page = await browser.context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.addInitScript(() => localStorage.setItem('pindor-prefs-v1', JSON.stringify({ onboarded: true })));
  await page.addInitScript(installShell, options);
  await page.emulateMedia({ colorScheme: scheme, reducedMotion: 'reduce' });
  await page.goto(`${inject('baseUrl')}/index.html`);
  return { page, errors };
}

const failed = (page: Page) => page.getByText("This page couldn't be shown");

const heal = (page: Page) =>
  page.evaluate(() => (window as unknown as { __SHELL_HEAL__: () => void }).__SHELL_HEAL__());

const CASES = [
  { value: 'extension', nulls: ['extension'], page: 'Home', shown: '.file-row' },
  { value: 'source_root', nulls: ['source_root'], page: 'Home', shown: '.file-row' },
  { value: 'the dashboard stats', nulls: ['stats'], page: 'Home', shown: '.kpi-grid' },
  { value: "a journal entry's files", nulls: ['journal files'], page: 'History', shown: 'article.history-item' },
] as const;

describe('one unexpected value blanks the whole window', () => {
  it.each(CASES)(
    'a null $value: $page shows the error state, the sidebar stays',
    async ({ nulls, page: name, shown }) => {
      const { page, errors } = await open({ latency: 5, nulls: [...nulls] });
      await page.locator('.ws-side').waitFor();
      if (name !== 'Home') await page.locator('.ws-nav').getByRole('button', { name }).click();
      await failed(page).waitFor();
      expect(await page.locator('h1.ws-title').textContent()).toBe(name);
      expect(await page.locator('.ws-nav').getByRole('button').count()).toBeGreaterThan(0);
      // Another page still draws, and coming back draws this one anew.
      await page.locator('.ws-nav').getByRole('button', { name: 'Settings' }).click();
      await page.getByText('Pindor only reads the folders listed here, and the folders inside them.').waitFor();
      await page.locator('.ws-nav').getByRole('button', { name }).click();
      await failed(page).waitFor();
      // Once the backend answers as it should, "Try again" shows the page.
      await heal(page);
      await page.getByRole('button', { name: 'Try again' }).click();
      await page.locator(shown).first().waitFor();
      expect(await failed(page).count()).toBe(0);
      expect(errors).toEqual([]);
      await page.close();
    },
  );

  // The sidebar and the gate read the folders outside any page.
  it.each([
    { value: 'folder path', nulls: ['root path'] },
    { value: 'folder list', nulls: ['roots'] },
  ] as const)('a null $value: the sidebar and Home draw, without the folder', async ({ nulls }) => {
    const { page, errors } = await open({ latency: 5, nulls: [...nulls] });
    await page.locator('.ws-side').waitFor();
    await page.locator('.kpi-grid').waitFor();
    expect(await page.locator('.ws-nav').getByRole('button').count()).toBe(5);
    expect(await page.locator('.ws-folder').count()).toBe(0);
    await page.locator('.ws-nav').getByRole('button', { name: 'Settings' }).click();
    await page.getByText('Pindor only reads the folders listed here, and the folders inside them.').waitFor();
    expect(await failed(page).count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  it.each(['light', 'dark'] as const)('the error state in %s mode', async (scheme) => {
    const { page } = await open({ latency: 5, nulls: ['stats'] }, scheme);
    await failed(page).waitFor();
    await page.screenshot({ path: resolve(shots, `page-failed-${scheme}.png`) });
    await page.setViewportSize({ width: 800, height: 700 });
    await page.screenshot({ path: resolve(shots, `page-failed-800-${scheme}.png`) });
    await page.close();
  });

  it('a null extension in the quick view: its error state, then "Try again" shows it', async () => {
    const { page, errors } = await open({ latency: 5, label: 'quick', nulls: ['extension'] });
    await page.setViewportSize({ width: 680, height: 440 });
    await failed(page).waitFor();
    await page.screenshot({ path: resolve(shots, 'quick-failed.png') });
    await heal(page);
    await page.getByRole('button', { name: 'Try again' }).click();
    await page.getByRole('option').first().waitFor();
    expect(errors).toEqual([]);
    await page.close();
  });
});
