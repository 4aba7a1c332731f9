import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, inject, it } from 'vitest';
import { computed, openPage, resolvedValue, sharedBrowser, shots } from './browser';

const url = (query: string) => `${inject('baseUrl')}/index.html${query}`;

const browser = sharedBrowser();

/** How many lines the muted status text of the sidebar takes, and whether it is cut short. */
const statusLine = (page: Page) =>
  page.locator('.ws-user-text .muted').evaluate((line) => ({
    lines: Math.round(line.getBoundingClientRect().height / parseFloat(getComputedStyle(line).lineHeight)),
    cut: line.scrollWidth > line.clientWidth,
  }));

describe('main window in the demo', () => {
  it.each(['light', 'dark'] as const)('draws the styled shell in %s mode', async (scheme) => {
    const { page, errors } = await openPage(browser, url('?demo'));
    await page.emulateMedia({ colorScheme: scheme, reducedMotion: 'reduce' });
    await page.locator('.ws-side').waitFor();
    expect(await page.locator('.ws-folder').allTextContents()).toEqual([
      'Documents',
      'Desktop',
      'Downloads',
      'Add a folder',
    ]);
    expect(await page.locator('.ws-user-text strong').textContent()).toBe('18,432 files');
    // The application's base rules rank above the kit's: the body takes --bg-alt.
    const surface = await resolvedValue(page, 'background-color', 'var(--mrv-surface)');
    expect(await computed(page, 'body', 'background-color')).toBe(surface);
    expect(await computed(page, 'body', 'font-size')).toBe('15px');
    // ...while the kit's components keep their own type and colours: a primary button draws
    // its text in --mrv-on-accent, not in the colour of the text around it.
    const onAccent = await resolvedValue(page, 'color', 'var(--mrv-on-accent)');
    const primary = '.mrv-button[data-variant="primary"]';
    await page.locator(primary).first().waitFor();
    expect(await computed(page, primary, 'color')).toBe(onAccent);
    expect(await computed(page, primary, 'color')).not.toBe(await computed(page, 'body', 'color'));
    expect(await computed(page, primary, 'font-weight')).toBe('600');
    expect(await computed(page, '.ws-side', 'width')).toBe('248px');
    expect(await statusLine(page)).toEqual({ lines: 1, cut: false });
    expect(await computed(page, '.ws-menu', 'display')).toBe('none');
    expect(await page.title()).toBe('Pindor');
    expect(await page.locator('link[rel="icon"]').getAttribute('href')).toMatch(/favicon\.svg$/);
    await page.screenshot({ path: resolve(shots, `shell-${scheme}.png`) });

    await page.locator('.ws-folder', { hasText: 'Documents' }).click();
    expect(await page.locator('h1.ws-title').textContent()).toBe('Search');
    expect(await page.locator('.ws-search').count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('at 800 px hides the sidebar behind the menu button and closes it from the scrim', async () => {
    const { page, errors } = await openPage(browser, url('?demo'));
    await page.setViewportSize({ width: 800, height: 700 });
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.locator('.ws-side').waitFor();
    expect(await computed(page, '.ws-search', 'display')).toBe('none');
    const box = await page.locator('.ws-side').boundingBox();
    expect(box!.x + box!.width).toBeLessThanOrEqual(0);
    await page.getByRole('button', { name: 'Open menu' }).click();
    await page.waitForFunction(() => document.querySelector('.ws-side')!.getBoundingClientRect().x === 0);
    expect(await computed(page, '.ws-scrim', 'background-color')).toBe('rgba(0, 0, 0, 0.35)');
    await page.screenshot({ path: resolve(shots, 'shell-800-menu.png') });
    await page.mouse.click(700, 400);
    await page.waitForFunction(() => !document.querySelector('.ws')!.classList.contains('menu-open'));
    expect(errors).toEqual([]);
    await page.close();
  });

  it('shows a pass in progress in the status line', async () => {
    const { page, errors } = await openPage(browser, url('?demo&indexing'));
    await page.getByRole('status', { name: 'Indexing' }).waitFor();
    expect(await page.locator('.ws-user-text .muted').textContent()).toBe('Indexing… 12,408 checked');
    expect(await statusLine(page)).toEqual({ lines: 1, cut: false });
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('quick view in the demo', () => {
  it.each(['light', 'dark'] as const)('in %s mode shows "No matches" where the rows would start', async (scheme) => {
    const { page, errors } = await openPage(browser, url('?demo&quick'));
    await page.setViewportSize({ width: 680, height: 440 });
    await page.emulateMedia({ colorScheme: scheme });
    await page.locator('.quick-results li').first().waitFor();
    await page.keyboard.type('zzqqxx');
    const empty = page.locator('.quick-empty');
    await empty.waitFor();
    const label = (await page.locator('.quick-label').boundingBox())!;
    const text = (await empty.boundingBox())!;
    // Right under the heading, as the first row would be, not at the foot of the list area.
    expect(text.y - (label.y + label.height)).toBeLessThanOrEqual(12);
    expect(await empty.textContent()).toBe('No matches');
    await page.screenshot({ path: resolve(shots, `quick-empty-${scheme}.png`) });
    expect(errors).toEqual([]);
    await page.close();
  });

  it('types, moves with the arrows and acts with Enter', async () => {
    const { page, errors } = await openPage(browser, url('?demo&quick'));
    await page.setViewportSize({ width: 680, height: 440 });
    await page.locator('.quick-results li').first().waitFor();
    expect(await page.locator('.quick-label').textContent()).toBe('Recently changed');
    expect(await page.locator('.quick-results li').count()).toBe(8);
    await page.keyboard.type('rev-');
    await page.waitForFunction(() => document.querySelector('.quick-label')?.textContent === 'Best matches');
    await page.waitForFunction(() => document.querySelectorAll('.quick-results li').length === 3);
    await page.keyboard.press('ArrowDown');
    expect(await page.locator('.quick-results li.active').getAttribute('id')).toBe('quick-1');
    expect(await page.locator('input').getAttribute('aria-activedescendant')).toBe('quick-1');
    expect(await page.locator('.quick-foot').textContent()).toContain('Ctrl ↵ show in folder');
    await page.screenshot({ path: resolve(shots, 'quick.png') });
    const name = await page.locator('.quick-results li.active strong').textContent();
    await page.keyboard.press('Enter');
    // The active row's file is opened, then the window is asked to hide.
    type Request = { command: string; args: { path?: string } };
    const asked = () =>
      page.evaluate(() =>
        (window as unknown as { pindorDemoRequests: Request[] }).pindorDemoRequests
          .map((request) => request.command)
          .filter((command) => command === 'open_file' || command === 'reveal_file' || command === 'hide_quick_window'),
      );
    await expect.poll(asked).toEqual(['open_file', 'hide_quick_window']);
    const open = await page.evaluate(() =>
      (window as unknown as { pindorDemoRequests: Request[] }).pindorDemoRequests.find(
        (request) => request.command === 'open_file',
      ),
    );
    expect(open!.args.path).toMatch(/^\/Users\/demo\//);
    expect(open!.args.path!.endsWith(`/${name}`)).toBe(true);
    expect(errors).toEqual([]);
    await page.close();
  });
});

// The two windows are two pages of one origin: a theme or mode chosen in the main window
// reaches a quick window that is already open, without a reload.
describe('both windows follow one appearance', () => {
  it('the open quick window takes the mode and the theme chosen in the main window at once', async () => {
    const main = await openPage(browser, url('?demo'));
    const quick = await openPage(browser, url('?demo&quick'));
    for (const { page } of [main, quick]) await page.emulateMedia({ colorScheme: 'light', reducedMotion: 'reduce' });
    await main.page.locator('.ws-side').waitFor();
    await quick.page.locator('.quick').waitFor();
    const appearance = (page: Page) =>
      page.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.dataset.mode]);
    expect(await appearance(quick.page)).toEqual(['cobalt', 'system']);

    await main.page.getByRole('button', { name: 'Dark mode' }).click();
    await quick.page.waitForFunction(() => document.documentElement.dataset.mode === 'dark');
    // Drawn with the main window's dark surface.
    const surface = await resolvedValue(main.page, 'background-color', 'var(--mrv-surface-raised)');
    expect(await resolvedValue(quick.page, 'background-color', 'var(--mrv-surface-raised)')).toBe(surface);
    expect(await computed(quick.page, '.quick', 'background-color')).toBe(surface);

    await main.page.locator('.ws-nav').getByRole('button', { name: 'Settings' }).click();
    await main.page.getByRole('combobox', { name: 'Accent colour' }).click();
    await main.page.getByRole('option', { name: 'Lagoon' }).click();
    await quick.page.waitForFunction(() => document.documentElement.dataset.theme === 'lagoon');
    expect(await appearance(quick.page)).toEqual(['lagoon', 'dark']);
    await quick.page.screenshot({ path: resolve(shots, 'quick-follows-main-dark.png') });
    expect([...main.errors, ...quick.errors]).toEqual([]);
    await main.page.close();
    await quick.page.close();
  });
});
