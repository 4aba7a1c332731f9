// Double clicks on the controls that act, in Debian's Chromium, against a window shell that
// answers every command in 5 ms: the first press acts, and the second press of the same
// double click does nothing, even where the first one slid the next card's control under
// the pointer.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, inject, it } from 'vitest';
import { openPage, settled, sharedBrowser } from './browser';

const browser = sharedBrowser();

const url = () => `${inject('baseUrl')}/index.html`;

// Plays the window shell's part: a frozen object injected at document start that answers
// from a small sample after `latency` ms and logs every command.
function installShell(latency: number) {
  const calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  const at = 1_765_000_000;
  const file = (id: number, folder: string, name: string) => ({
    id,
    path: `/home/tester/Documents/${folder}/${name}`,
    name,
    extension: name.slice(name.lastIndexOf('.') + 1),
    size_bytes: 120_000 + id,
    created_at: at - 86_400 * 40,
    modified_at: at - 86_400 * 30,
    indexed_at: at,
    source_root: '/home/tester/Documents',
  });
  let roots = [
    { id: 2, path: '/home/tester/Projects', added_at: at + 10 },
    { id: 1, path: '/home/tester/Documents', added_at: at },
  ];
  const files = [1, 2, 3, 4, 5].map((n) => file(n, 'Reports', `report-${n}.pdf`));
  // Cards and groups of one shape, so that the next one takes the first one's place exactly.
  const moves = [1, 2, 3].map((n) => ({
    id: `revision-${n}`,
    kind: 'revisions',
    action: 'move',
    title: `Move 1 old copy of plan-${n}`,
    reason: 'An older version of a file you kept',
    suggested_name: null,
    suggested_folder: '/home/tester/Documents/Older',
    warning: null,
    files: [file(10 + n, 'Plans', `plan-${n}-old.pdf`)],
  }));
  const groups = [1, 2].map((n) => ({
    id: `dup-${n}`,
    size_bytes: 2_000_000,
    wasted_bytes: 2_000_000,
    files: [file(20 + n, 'Photos', `photo-${n}.jpg`), file(30 + n, 'Backup', `photo-${n}.jpg`)],
  }));
  let journal = 0;
  const answer = (command: string, args: Record<string, unknown>): unknown => {
    switch (command) {
      case 'list_scan_roots':
        return roots;
      case 'remove_scan_root':
        roots = roots.filter((root) => root.id !== args.id);
        return roots;
      case 'dashboard_stats':
        return { folder_count: roots.length, file_count: 5, latest_indexed_at: at, total_size_bytes: 600_000 };
      case 'index_status':
        return { indexing: false, checked_files: 5, current_folder: null, last_completed_at: at, errors: [] };
      case 'plugin:event|listen':
      case 'plugin:event|unlisten':
      case 'open_file':
      case 'reveal_file':
        return null;
      case 'plugin:app|version':
        return '0.2.1';
      case 'updates_enabled':
        return false;
      case 'mcp_command':
        return '/usr/bin/pindor';
      case 'recent_files':
      case 'search_files':
        return files;
      case 'search_folders':
      case 'files_by_paths':
      case 'list_organization_actions':
      case 'ai_cleanup_suggestions':
        return [];
      case 'cleanup_suggestions':
        return moves;
      case 'find_duplicates':
        return groups;
      case 'execute_cleanup_suggestion': {
        const suggestion = args.suggestion as { title: string; files: Array<{ path: string }> };
        journal += 1;
        return {
          id: journal,
          action_type: 'move',
          title: suggestion.title,
          remark: args.remark ?? null,
          created_at: at,
          reverted_at: null,
          files: suggestion.files.map((moved) => ({ original_path: moved.path, new_path: `/stash${moved.path}` })),
        };
      }
      default:
        throw new Error(`Command ${command} not allowed by ACL`);
    }
  };
  const invoke = (command: string, args: Record<string, unknown>) => {
    calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
    return new Promise((resolve, reject) =>
      setTimeout(() => {
        try {
          resolve(JSON.parse(JSON.stringify(answer(command, args)) ?? 'null'));
        } catch (failure) {
          reject(String(failure));
        }
      }, latency),
    );
  };
  const listen = async (event: string) => {
    await invoke('plugin:event|listen', { event });
    return () => void invoke('plugin:event|unlisten', { event });
  };
  Object.defineProperty(window, '__PINDOR__', {
    value: Object.freeze({ label: 'main', invoke, listen, channel: () => 0 }),
  });
  Object.defineProperty(window, '__SHELL_CALLS__', { value: calls });
}

type Motion = 'reduce' | 'no-preference';

async function open(motion: Motion) {
  const page = await browser.context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.addInitScript(() => localStorage.setItem('pindor-prefs-v1', JSON.stringify({ onboarded: true })));
  await page.addInitScript(installShell, 5);
  await page.goto(url());
  await page.emulateMedia({ reducedMotion: motion });
  await page.locator('.ws-side').waitFor();
  return { page, errors };
}

async function goTo(page: Page, label: string) {
  await page.locator('.ws-nav').getByRole('button', { name: label }).click();
}

const commands = (page: Page, command: string) =>
  page.evaluate(
    (name) =>
      (window as unknown as { __SHELL_CALLS__: Array<{ command: string }> }).__SHELL_CALLS__.filter(
        (call) => call.command === name,
      ).length,
    command,
  );

/**
 * Two presses at the centre of `target`, `gap` ms apart from press to press. `counted`: the
 * second press reaches the page as the second click of a double click (detail 2), as the
 * platform counts it; otherwise as a click of its own (detail 1), as an engine sends it when
 * it does not pair the two presses.
 */
async function doubleClick(page: Page, target: Locator, gap: number, counted: boolean) {
  const box = await target.boundingBox();
  if (!box) throw new Error('the control is not shown');
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const start = Date.now();
  await page.mouse.down({ clickCount: 1 });
  await page.mouse.up({ clickCount: 1 });
  await page.waitForTimeout(Math.max(0, start + gap - Date.now()));
  await page.mouse.down({ clickCount: counted ? 2 : 1 });
  await page.mouse.up({ clickCount: counted ? 2 : 1 });
  // Long enough for an action of the second press to have sent its command and drawn.
  await page.waitForTimeout(700);
}

interface Control {
  name: string;
  /** The first press takes the control's place away, and the next control slides in. */
  slides: boolean;
  /** Opens the page and answers the control to double-click. */
  reach: (page: Page) => Promise<Locator>;
  /** How many times the control acted. */
  actions: (page: Page) => Promise<number>;
}

const savedSearches = (page: Page) =>
  page.evaluate(() => JSON.parse(localStorage.getItem('pindor-prefs-v1') ?? '{}').savedSearches?.length ?? 0);

async function searchResults(page: Page) {
  await goTo(page, 'Search');
  await page.getByRole('searchbox', { name: 'Search your files' }).fill('report');
  await page.locator('.file-row').first().waitFor();
}

const ruleCard = async (page: Page) => {
  await goTo(page, 'Clean up');
  await page.locator('article.suggestion').first().waitFor();
  return page.locator('article.suggestion').first();
};

const CONTROLS: Control[] = [
  {
    name: 'the Settings folder bin',
    slides: true,
    reach: async (page) => {
      await goTo(page, 'Settings');
      return page.getByRole('button', { name: 'Stop searching Projects' });
    },
    actions: async (page) => {
      await page.locator('.ws-side').waitFor();
      expect(await page.locator('.folder-list > li').count()).toBe(1);
      return commands(page, 'remove_scan_root');
    },
  },
  {
    name: 'Clean-up "Keep one, stash 1"',
    slides: true,
    reach: async (page) => {
      await goTo(page, 'Clean up');
      await page.getByRole('button', { name: 'Find duplicates' }).click();
      await page.locator('article.dup-group').first().waitFor();
      return page.locator('article.dup-group').first().getByRole('button', { name: 'Keep one, stash 1' });
    },
    actions: (page) => commands(page, 'execute_cleanup_suggestion'),
  },
  {
    name: 'a rule card\'s "Move"',
    slides: true,
    reach: async (page) => (await ruleCard(page)).getByRole('button', { name: 'Move' }),
    actions: (page) => commands(page, 'execute_cleanup_suggestion'),
  },
  {
    name: 'a rule card\'s "Not now"',
    slides: true,
    reach: async (page) => (await ruleCard(page)).getByRole('button', { name: 'Not now' }),
    actions: async (page) => 3 - (await page.locator('article.suggestion').count()),
  },
  {
    name: '"Save search"',
    slides: false,
    reach: async (page) => {
      await searchResults(page);
      return page.getByRole('button', { name: 'Save search' });
    },
    actions: savedSearches,
  },
  {
    name: '"Open" on a row',
    slides: false,
    reach: async (page) => {
      await searchResults(page);
      return page.locator('.file-row').first().getByRole('button', { name: 'Open' });
    },
    actions: (page) => commands(page, 'open_file'),
  },
  {
    name: '"Open" in the details sheet',
    slides: false,
    reach: async (page) => {
      await searchResults(page);
      await page.locator('.file-row').first().locator('.file-row-text').click();
      await settled(page, '.mrv-sheet');
      return page.locator('.mrv-sheet').getByRole('button', { name: 'Open' });
    },
    actions: (page) => commands(page, 'open_file'),
  },
];

// Each control double-clicked with motion on and off, 60 and 150 ms between the presses;
// the controls that slide also with a second press the engine does not count as a double click.
const CASES = CONTROLS.flatMap((control) =>
  (['reduce', 'no-preference'] as const).flatMap((motion) =>
    [60, 150].flatMap((gap) =>
      (control.slides ? [true, false] : [true]).map((counted) => ({ control, motion, gap, counted })),
    ),
  ),
);

describe('a double click acts on the control that slides in under the pointer', () => {
  it.each(CASES.map((entry) => [entry.control.name, entry.motion, entry.gap, entry.counted, entry] as const))(
    '%s, motion %s, presses %i ms apart, counted as a double click: %s, acts once',
    async (_name, motion, gap, counted, { control }) => {
      const { page, errors } = await open(motion);
      const target = await control.reach(page);
      await target.waitFor();
      await doubleClick(page, target, gap, counted);
      expect(await control.actions(page)).toBe(1);
      expect(errors).toEqual([]);
      await page.close();
    },
  );

  it('a control pressed again after the double-click time acts again', async () => {
    const { page, errors } = await open('reduce');
    const card = await ruleCard(page);
    await card.getByRole('button', { name: 'Not now' }).click();
    await page.waitForTimeout(600);
    await page.locator('article.suggestion').first().getByRole('button', { name: 'Not now' }).click();
    await page.waitForFunction(() => document.querySelectorAll('article.suggestion').length === 1);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('keyboard activation acts at once, key after key', async () => {
    const { page, errors } = await open('reduce');
    const card = await ruleCard(page);
    await card.getByRole('button', { name: 'Not now' }).focus();
    await page.keyboard.press('Enter');
    await page.locator('article.suggestion').nth(1).getByRole('button', { name: 'Not now' }).focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('article.suggestion').length === 1);
    expect(errors).toEqual([]);
    await page.close();
  });
});
