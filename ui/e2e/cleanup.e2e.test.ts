// Welcome, Clean up and Settings in the demo, in Debian's Chromium.
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, inject, it } from 'vitest';
import { openPage, settled, sharedBrowser, shots } from './browser';

const url = (query: string) => `${inject('baseUrl')}/index.html${query}`;

const browser = sharedBrowser();

async function openIn(scheme: 'light' | 'dark', query: string, width = 1280) {
  const opened = await openPage(browser, url(query));
  // The profile is shared by every test: start each from empty storage.
  await opened.page.evaluate(() => localStorage.clear());
  await opened.page.reload();
  await opened.page.setViewportSize({ width, height: 900 });
  await opened.page.emulateMedia({ colorScheme: scheme, reducedMotion: 'reduce' });
  return opened;
}

async function goTo(page: Page, label: string) {
  await page.locator('.ws-side').waitFor();
  await page.locator('.ws-nav').getByRole('button', { name: label }).click();
}

type DemoRequest = { command: string; args: { suggestion: { id: string } } };

const toastTitles = (page: Page) => page.locator('.mrv-toast-title').allTextContents();

describe('welcome', () => {
  it.each(['light', 'dark'] as const)(
    'in %s mode starts with three folders and hands over to the shell',
    async (scheme) => {
      const { page, errors } = await openIn(scheme, '?demo=new');
      const start = page.getByRole('button', { name: 'Start with 3 folders' });
      await start.waitFor();
      expect(await page.getByRole('checkbox', { name: 'Pictures' }).getAttribute('aria-checked')).toBe('false');
      expect(await page.locator('.welcome').evaluate((el) => getComputedStyle(el).backgroundImage)).toContain(
        'radial-gradient',
      );
      expect(
        await page
          .locator('.welcome-grid')
          .evaluate((el) => getComputedStyle(el).gridTemplateColumns.split(' ').length),
      ).toBe(2);
      await page.screenshot({ path: resolve(shots, `welcome-${scheme}.png`), fullPage: true });
      await start.click();
      await page.locator('.ws-side').waitFor();
      // The shell takes over after the first folder; the start goes on underneath it.
      await page.waitForFunction(() => JSON.parse(localStorage.getItem('pindor-prefs-v1') ?? '{}').onboarded === true);
      expect(await page.locator('.ws-folder').allTextContents()).toEqual([
        'Documents',
        'Desktop',
        'Downloads',
        'Add a folder',
      ]);
      expect(errors).toEqual([]);
      await page.close();
    },
  );

  it('at 800 px stacks the copy above the set-up card', async () => {
    const { page, errors } = await openIn('light', '?demo=new', 800);
    await page.getByRole('button', { name: 'Start with 3 folders' }).waitFor();
    expect(
      await page.locator('.welcome-grid').evaluate((el) => getComputedStyle(el).gridTemplateColumns.split(' ').length),
    ).toBe(1);
    await page.screenshot({ path: resolve(shots, 'welcome-800.png'), fullPage: true });
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('clean up', () => {
  it.each(['light', 'dark'] as const)(
    'in %s mode finds, keeps and stashes duplicates and accepts cards',
    async (scheme) => {
      const { page, errors } = await openIn(scheme, '?demo');
      await goTo(page, 'Clean up');
      await page.getByRole('button', { name: 'Find duplicates' }).click();
      const groups = page.locator('article.dup-group');
      await groups.first().waitFor();
      expect(await groups.count()).toBe(3);

      // Keep the older copy of the first group: the tag and the border move to it.
      const first = groups.first();
      await first.locator('label.dup-file').nth(1).click();
      expect(await first.locator('label.dup-file.kept .dup-tag').textContent()).toBe('Keep');
      expect(await first.locator('label.dup-file').nth(1).getAttribute('class')).toContain('kept');
      await page.getByRole('heading', { name: 'Older versions and forgotten files' }).waitFor();
      await page.locator('article.suggestion').first().waitFor();
      await page.screenshot({ path: resolve(shots, `cleanup-${scheme}.png`), fullPage: true });

      await first.getByRole('button', { name: 'Keep one, stash 1' }).click();
      await page.getByText(/^Freed /).waitFor();
      expect(await groups.count()).toBe(2);

      // The screenshot move goes at once; a stash card asks first.
      const move = page.locator('article.suggestion', { hasText: 'Move 2 screenshots off the Desktop' });
      await move.getByRole('button', { name: 'Move' }).click();
      await move.waitFor({ state: 'detached' });
      expect(await toastTitles(page)).toContain('Move 2 screenshots off the Desktop');

      const stash = page.locator('article.suggestion', { hasText: 'drainage-estimate' });
      await stash.getByRole('button', { name: 'Stash them' }).click();
      const dialog = page.getByRole('dialog', { name: 'Move these files to the stash?' });
      await dialog.waitFor();
      await dialog.getByRole('button', { name: 'Move to stash' }).click();
      await stash.waitFor({ state: 'detached' });

      await page.getByRole('button', { name: 'Get suggestions' }).click();
      await page.getByText('No suggestions this time.').waitFor();
      expect(await page.getByRole('button', { name: 'Suggest more' }).count()).toBe(1);
      expect(errors).toEqual([]);
      await page.close();
    },
  );

  it('double-clicking "Stash copies" stashes each group once while the dialog fades', async () => {
    const { page, errors } = await openIn('light', '?demo');
    // With motion the dialog fades out and its buttons stay under the pointer meanwhile.
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    await goTo(page, 'Clean up');
    await page.getByRole('button', { name: 'Find duplicates' }).click();
    await page.locator('article.dup-group').first().waitFor();
    // "Stash all copies" takes the place of "Find duplicates" under the pointer, and a press
    // there within the double-click time of the first press is the second press of a double
    // click: the user reads the list first.
    await page.waitForTimeout(600);
    await page.getByRole('button', { name: 'Stash all copies' }).click();
    const dialog = page.getByRole('dialog', { name: /^Stash .* of copies\?$/ });
    await dialog.waitFor();
    await settled(page, '.mrv-dialog');
    await dialog.getByRole('button', { name: 'Stash copies' }).dblclick();
    await page.getByText(/^Freed /).waitFor();
    await dialog.waitFor({ state: 'detached' });
    const stashed = await page.evaluate(() =>
      (window as unknown as { pindorDemoRequests: DemoRequest[] }).pindorDemoRequests
        .filter((request) => request.command === 'execute_cleanup_suggestion')
        .map((request) => request.args.suggestion.id),
    );
    expect(stashed.length).toBe(3);
    expect(new Set(stashed).size).toBe(3);
    expect(await page.getByText(/^Freed /).count()).toBe(1);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('at 800 px fits the window without scrolling sideways', async () => {
    const { page, errors } = await openIn('light', '?demo', 800);
    await page.locator('.ws-main').waitFor();
    await page.getByRole('button', { name: 'Open menu' }).click();
    await goTo(page, 'Clean up');
    await page.getByRole('button', { name: 'Find duplicates' }).click();
    await page.locator('article.dup-group').first().waitFor();
    await page.locator('article.suggestion').first().waitFor();
    const overflow = await page.evaluate(
      () => document.documentElement.scrollWidth - document.documentElement.clientWidth,
    );
    expect(overflow).toBe(0);
    await page.screenshot({ path: resolve(shots, 'cleanup-800.png'), fullPage: true });
    expect(errors).toEqual([]);
    await page.close();
  });
});

// Plays the window shell with a revision group whose suggested folder is the one its files
// already lie in and one whose files lie in two folders (no folder suggested), as the backend's
// rules make them, and AI move and rename cards.
function installCleanupShell() {
  const home = '/home/tester/Documents';
  const record = (path: string, id: number) => ({
    id,
    path: `${home}/${path}`,
    name: path.slice(path.lastIndexOf('/') + 1),
    extension: 'xlsx',
    size_bytes: 20_480,
    created_at: null,
    modified_at: 1_765_000_000 - id,
    indexed_at: 1_765_000_000,
    source_root: home,
  });
  const files = [record('2026/budget-2026 final.xlsx', 1), record('2026/budget-2026.xlsx', 2)];
  const card = (id: string, title: string, folder: string) => ({
    id,
    kind: 'Similar files',
    action: 'move',
    title,
    reason: 'These names look like revisions, copies, or alternate versions of the same file.',
    suggested_name: 'budget-2026 final.xlsx',
    suggested_folder: folder,
    warning: null,
    files,
  });
  const executed: unknown[] = [];
  const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
    list_scan_roots: () => [{ id: 1, path: home, added_at: 1_765_000_000 }],
    index_status: () => ({ indexing: false, checked_files: 2, current_folder: null, last_completed_at: 1, errors: [] }),
    dashboard_stats: () => ({ folder_count: 1, file_count: 2, latest_indexed_at: 1, total_size_bytes: 40_960 }),
    recent_files: () => files,
    files_by_paths: () => [],
    list_organization_actions: () => [],
    cleanup_suggestions: () => [
      card('revision-budget', 'Review related files for "Budget"', `${home}/2026`),
      {
        ...card('revision-plan', 'Review related files for "Plan"', ''),
        suggested_name: null,
        suggested_folder: null,
        files: [record('2026/plan.pdf', 3), record('2025/plan-old.pdf', 4)],
      },
    ],
    ai_cleanup_suggestions: () => [
      card('ai-own', 'Keep the budgets together', `${home}/2026/`),
      card('ai-away', 'Archive the budgets', `${home}/Archive/2026`),
      // A rename to the name the file already has.
      {
        ...card('ai-same-name', 'Name the final budget', ''),
        action: 'rename',
        suggested_folder: null,
        files: [files[0]],
      },
    ],
    execute_cleanup_suggestion: (args) => {
      executed.push(args.suggestion);
      const suggestion = args.suggestion as { title: string; suggested_folder: string };
      return {
        id: executed.length,
        action_type: 'move',
        title: suggestion.title,
        remark: null,
        created_at: 1_765_000_100,
        reverted_at: null,
        files: files.map((file) => ({
          original_path: file.path,
          new_path: `${suggestion.suggested_folder}/${file.name}`,
        })),
      };
    },
    'plugin:event|listen': () => 1,
  };
  const invoke = (command: string, args: Record<string, unknown>) => {
    const answer = answers[command];
    return Promise.resolve(answer ? answer(args) : null);
  };
  const listen = async () => () => {};
  Object.defineProperty(window, '__PINDOR__', {
    value: Object.freeze({ label: 'main', invoke, listen, channel: () => 0 }),
  });
  Object.defineProperty(window, '__EXECUTED__', { value: executed });
  localStorage.setItem('pindor-prefs-v1', JSON.stringify({ onboarded: true }));
}

describe('clean up, moves into the files own folder', () => {
  it('shows "Move" disabled on a revision group whose folder already holds its files; an AI card elsewhere moves', async () => {
    const page = await browser.context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    page.on('console', (message) => {
      if (message.type() === 'error') errors.push(message.text());
    });
    await page.addInitScript(installCleanupShell);
    await page.goto(url(''));
    await goTo(page, 'Clean up');

    const group = page.locator('article.suggestion', { hasText: 'Review related files for "Budget"' });
    await group.waitFor();
    expect(await group.getByRole('button', { name: 'Move' }).isDisabled()).toBe(true);
    expect(await group.getByRole('button', { name: 'Not now' }).isEnabled()).toBe(true);
    expect(await group.locator('.suggestion-files button .ellipsis').allTextContents()).toEqual([
      'budget-2026 final.xlsx',
      'budget-2026.xlsx',
    ]);

    await page.getByRole('button', { name: 'Get suggestions' }).click();
    const own = page.locator('article.suggestion', { hasText: 'Keep the budgets together' });
    const away = page.locator('article.suggestion', { hasText: 'Archive the budgets' });
    await away.waitFor();
    expect(await own.getByRole('button', { name: 'Move' }).isDisabled()).toBe(true);
    // Typing another folder into the AI card enables its "Move" again.
    await own.getByLabel('Move to folder').fill('Old');
    expect(await own.getByRole('button', { name: 'Move' }).isEnabled()).toBe(true);
    await own.getByLabel('Move to folder').fill('.');
    expect(await own.getByRole('button', { name: 'Move' }).isDisabled()).toBe(true);

    await away.getByRole('button', { name: 'Move' }).click();
    await away.waitFor({ state: 'detached' });
    expect(await toastTitles(page)).toContain('Archive the budgets');
    const executed = await page.evaluate(
      () => (window as unknown as { __EXECUTED__: Array<{ id: string; suggested_folder: string }> }).__EXECUTED__,
    );
    expect(executed.map((suggestion) => [suggestion.id, suggestion.suggested_folder])).toEqual([
      ['ai-away', '/home/tester/Documents/Archive/2026'],
    ]);
    expect(await group.getByRole('button', { name: 'Move' }).isDisabled()).toBe(true);
    await page.screenshot({ path: resolve(shots, 'cleanup-own-folder.png'), fullPage: true });
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('clean up, a revision group in different folders', () => {
  it.each([
    { scheme: 'light', width: 1280 },
    { scheme: 'dark', width: 1280 },
    { scheme: 'light', width: 800 },
    { scheme: 'dark', width: 800 },
  ] as const)(
    'at $width px in $scheme mode: "Move" is disabled and says why, as a card already in its folder does',
    async ({ scheme, width }) => {
      const page = await browser.context.newPage();
      const errors: string[] = [];
      page.on('pageerror', (error) => errors.push(String(error)));
      await page.addInitScript(installCleanupShell);
      await page.setViewportSize({ width, height: 900 });
      await page.emulateMedia({ colorScheme: scheme, reducedMotion: 'reduce' });
      await page.goto(url(''));
      if (width <= 860) await page.getByRole('button', { name: 'Open menu' }).click();
      await goTo(page, 'Clean up');
      const apart = page.locator('article.suggestion', { hasText: 'Review related files for "Plan"' });
      const here = page.locator('article.suggestion', { hasText: 'Review related files for "Budget"' });
      await apart.waitFor();
      const move = apart.getByRole('button', { name: 'Move' });
      expect(await move.isDisabled()).toBe(true);
      const why = apart.locator('.suggestion-why');
      expect(await why.textContent()).toBe("They're in different folders.");
      expect(await move.getAttribute('aria-describedby')).toBe(await why.getAttribute('id'));
      // The same muted, small text as the reason of a card already in its folder, on the
      // button's row and inside the card.
      const look = (reason: typeof why) =>
        reason.evaluate((element) => {
          const style = getComputedStyle(element);
          return { color: style.color, size: style.fontSize, weight: style.fontWeight };
        });
      expect(await look(why)).toEqual(await look(here.locator('.suggestion-why')));
      const [reason, button, card] = await Promise.all([why.boundingBox(), move.boundingBox(), apart.boundingBox()]);
      expect(reason!.x + reason!.width).toBeLessThanOrEqual(card!.x + card!.width);
      expect(reason!.y).toBeLessThan(button!.y + button!.height);
      await apart.scrollIntoViewIfNeeded();
      await page.screenshot({ path: resolve(shots, `cleanup-apart-${width}-${scheme}.png`) });
      expect(errors).toEqual([]);
      await page.close();
    },
  );
});

describe('clean up, renames to the files own name', () => {
  it('shows "Rename" disabled on an AI card whose new name is the file\'s own; another name renames', async () => {
    const page = await browser.context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    page.on('console', (message) => {
      if (message.type() === 'error') errors.push(message.text());
    });
    await page.addInitScript(installCleanupShell);
    await page.goto(url(''));
    await goTo(page, 'Clean up');
    await page.getByRole('button', { name: 'Get suggestions' }).click();

    const same = page.locator('article.suggestion', { hasText: 'Name the final budget' });
    await same.waitFor();
    const rename = same.getByRole('button', { name: 'Rename' });
    expect(await same.getByLabel('New name').inputValue()).toBe('budget-2026 final.xlsx');
    expect(await rename.isDisabled()).toBe(true);
    expect(await same.getByRole('button', { name: 'Not now' }).isEnabled()).toBe(true);
    // Blanks around the name and a case-only change: the first is still the file's own name, the
    // second may be a real rename, which the backend decides.
    await same.getByLabel('New name').fill('  budget-2026 final.xlsx ');
    expect(await rename.isDisabled()).toBe(true);
    await same.getByLabel('New name').fill('Budget-2026 Final.xlsx');
    expect(await rename.isEnabled()).toBe(true);

    await rename.click();
    await same.waitFor({ state: 'detached' });
    const executed = await page.evaluate(
      () => (window as unknown as { __EXECUTED__: Array<{ id: string; suggested_name: string }> }).__EXECUTED__,
    );
    expect(executed.map((suggestion) => [suggestion.id, suggestion.suggested_name])).toEqual([
      ['ai-same-name', 'Budget-2026 Final.xlsx'],
    ]);
    await page.screenshot({ path: resolve(shots, 'cleanup-own-name.png'), fullPage: true });
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('settings', () => {
  it.each(['light', 'dark'] as const)('in %s mode draws every card', async (scheme) => {
    const { page, errors } = await openIn(scheme, '?demo');
    await goTo(page, 'Settings');
    await page.getByText('Use with your own AI').waitFor();
    expect(await page.locator('.folder-list > li').count()).toBe(3);
    expect(await page.locator('.code-copy pre').first().textContent()).toBe(
      'claude mcp add pindor -- /Applications/Pindor.app/Contents/MacOS/pindor --mcp',
    );
    // Outside the desktop window: no version, no update check.
    expect(await page.getByText('Pindor by Moravent').count()).toBe(1);
    expect(await page.getByRole('button', { name: 'Check for updates' }).count()).toBe(0);
    await page.screenshot({ path: resolve(shots, `settings-${scheme}.png`), fullPage: true });
    expect(errors).toEqual([]);
    await page.close();
  });

  it('keeps the mode and the accent colour after a reload', async () => {
    const { page, errors } = await openIn('light', '?demo');
    await goTo(page, 'Settings');
    await page.getByRole('radio', { name: 'Dark' }).click();
    await page.getByRole('combobox', { name: 'Accent colour' }).click();
    await page.getByRole('option', { name: 'Amber' }).click();
    await page.reload();
    await page.locator('.ws-side').waitFor();
    const root = await page.evaluate(() => [
      document.documentElement.dataset.mode,
      document.documentElement.dataset.theme,
    ]);
    expect(root).toEqual(['dark', 'amber']);
    await goTo(page, 'Settings');
    expect(await page.getByRole('radio', { name: 'Dark' }).getAttribute('aria-checked')).toBe('true');
    expect(await page.getByRole('combobox', { name: 'Accent colour' }).textContent()).toContain('Amber');
    await page.setViewportSize({ width: 800, height: 900 });
    await page.screenshot({ path: resolve(shots, 'settings-800-dark.png'), fullPage: true });
    expect(errors).toEqual([]);
    await page.close();
  });
});
