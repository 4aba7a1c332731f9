// Double clicks on the controls that act, in Debian's Chromium, against a window shell that
// answers every command in 5 ms: the first press acts, and the second press of the same
// double click does nothing, even where the first one slid the next card's control under
// the pointer.
import type { CDPSession, Locator, Page } from 'playwright-core';
import { describe, expect, inject, it } from 'vitest';
import { settled, sharedBrowser } from './browser';
import { installShell } from './fake-shell';

const browser = sharedBrowser();

const url = () => `${inject('baseUrl')}/index.html`;

type Motion = 'reduce' | 'no-preference';

async function open(motion: Motion, latency = 5, doubleClickTime?: number) {
  const page = await browser.context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.addInitScript(() => localStorage.setItem('pindor-prefs-v1', JSON.stringify({ onboarded: true })));
  await page.addInitScript(installShell, { latency, doubleClickTime });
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
 * Where `target` stands once the page has stopped moving: on a loaded machine the cards can
 * still be laid out or animated in when the control is first found, and a press aimed at where
 * it was then would miss it.
 */
async function restingBox(page: Page, target: Locator) {
  let last = await target.boundingBox();
  for (let tries = 0; tries < 40; tries++) {
    await page.waitForTimeout(50);
    const box = await target.boundingBox();
    const still = await page.evaluate(() => document.getAnimations().length === 0);
    if (box && last && still && box.x === last.x && box.y === last.y) return box;
    last = box;
  }
  throw new Error('the control is not shown, or never stops moving');
}

/**
 * Two presses at the centre of `target`, `gap` ms apart from press to press. `counted`: the
 * second press reaches the page as the second click of a double click (detail 2), as the
 * platform counts it; otherwise as a click of its own (detail 1), as an engine sends it when
 * it does not pair the two presses.
 */
async function doubleClick(page: Page, target: Locator, gap: number, counted: boolean) {
  const box = await restingBox(page, target);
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
    name: 'a Home chip',
    slides: true,
    reach: async (page) => page.locator('.chips').getByRole('button', { name: 'PDFs' }),
    // Search draws its own "PDFs" chip where Home's was: pressed once, the filter is on; a
    // second press taken by Search's chip would have turned it off again.
    actions: async (page) => {
      const chip = page.locator('.kind-chips').getByRole('button', { name: 'PDFs' });
      await chip.waitFor();
      return (await chip.getAttribute('aria-pressed')) === 'true' ? 1 : 2;
    },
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
      // Presses up to 2 s apart make one double click here: a loaded machine can stretch the
      // 60 or 150 ms between the two presses to several hundred before the page sees them.
      const { page, errors } = await open(motion, 5, 2_000);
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

// A user who presses "Find duplicates" and keeps the pointer still sees "Stash all copies" come
// under it; pressing it once they have read it is a press of its own, whenever the list came.
describe('a deliberate press on a control that came under a still pointer acts', () => {
  // `latency`: how long the backend takes to answer; `pause`: how long the user looks at the
  // list before pressing, counted from when the button is shown.
  const WAITS = [
    { latency: 5, pause: 1_000 },
    { latency: 800, pause: 300 },
  ];
  const CASES = WAITS.flatMap((wait) => (['reduce', 'no-preference'] as const).map((motion) => ({ ...wait, motion })));
  it.each(CASES)(
    'backend $latency ms, pressed $pause ms after it came, motion $motion: its dialog opens',
    async ({ latency, pause, motion }) => {
      // GTK's double-click time, as the window shell gives it.
      const { page, errors } = await open(motion, latency, 400);
      await goTo(page, 'Clean up');
      const find = page.getByRole('button', { name: 'Find duplicates' });
      const box = await restingBox(page, find);
      const x = box.x + box.width / 2;
      const y = box.y + box.height / 2;
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.up();
      const stash = page.getByRole('button', { name: 'Stash all copies' });
      await stash.waitFor();
      const came = Date.now();
      const resting = await restingBox(page, stash);
      // The button is where the pointer stayed.
      expect(
        x >= resting.x && x <= resting.x + resting.width && y >= resting.y && y <= resting.y + resting.height,
      ).toBe(true);
      await page.waitForTimeout(Math.max(0, came + pause - Date.now()));
      await page.mouse.down();
      await page.mouse.up();
      await page.getByRole('dialog', { name: /^Stash .* of copies\?$/ }).waitFor();
      expect(errors).toEqual([]);
      await page.close();
    },
  );

  it.each(['reduce', 'no-preference'] as const)(
    'a press on "Settings" just after the stash dialog was closed with Escape goes there, motion %s',
    async (motion) => {
      const { page, errors } = await open(motion);
      await goTo(page, 'Clean up');
      await page.getByRole('button', { name: 'Find duplicates' }).click();
      const stash = page.getByRole('button', { name: 'Stash all copies' });
      await stash.waitFor();
      // The user reads the list before pressing: a press at once, where "Find duplicates" was,
      // would be the second press of a double click.
      await page.waitForTimeout(600);
      await stash.click();
      const dialog = page.getByRole('dialog', { name: /^Stash .* of copies\?$/ });
      await dialog.waitFor();
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'hidden' });
      await page.locator('.ws-nav').getByRole('button', { name: 'Settings' }).click();
      await page.locator('.folder-list').waitFor();
      expect(errors).toEqual([]);
      await page.close();
    },
  );
});

// Keys in Chromium: Enter or Space pressed twice on a focused control, or Enter held down until
// it repeats, acts once. Playwright's repeated key downs reach the page as auto-repeats
// (`event.repeat`), as a held key does.
describe('a key pressed twice or held acts once', () => {
  interface Keys {
    name: string;
    key: 'Enter' | ' ';
    /** Milliseconds from press to press, or how long the key is held. */
    gap?: number;
    hold?: number;
  }
  const KEYS: Keys[] = [
    { name: 'Enter twice 120 ms apart', key: 'Enter', gap: 120 },
    { name: 'Enter twice 250 ms apart', key: 'Enter', gap: 250 },
    { name: 'Space twice 120 ms apart', key: ' ', gap: 120 },
    { name: 'Enter held 700 ms', key: 'Enter', hold: 700 },
  ];

  /** The keys as a user presses them on whatever has the focus. */
  async function pressKeys(page: Page, { key, gap, hold }: Keys) {
    if (hold !== undefined) {
      const start = Date.now();
      await page.keyboard.down(key);
      // A desktop repeats a held key after about half a second, then some 30 times a second.
      await page.waitForTimeout(500);
      while (Date.now() - start < hold) {
        await page.keyboard.down(key);
        await page.waitForTimeout(33);
      }
      await page.keyboard.up(key);
    } else {
      const start = Date.now();
      await page.keyboard.press(key);
      await page.waitForTimeout(Math.max(0, start + (gap ?? 0) - Date.now()));
      await page.keyboard.press(key);
    }
    // The actions send their commands in the handler of the key; two frames later every
    // handler of those keys has run and drawn.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  }

  const control = (name: string) => CONTROLS.find((entry) => entry.name === name)!;
  const KEY_CONTROLS: Array<Pick<Control, 'name' | 'reach' | 'actions'> & { space: boolean; latency?: number }> = [
    { ...control('"Save search"'), space: true },
    { ...control('"Open" on a row'), space: true },
    {
      // A row opens its file on Enter itself; Space only selects it.
      name: 'a file row',
      space: false,
      reach: async (page) => {
        await searchResults(page);
        return page.locator('.results .file-row').first();
      },
      actions: (page) => commands(page, 'open_file'),
    },
    {
      // The bin has no busy state: until the shell answers, it stays under the focus.
      name: 'the Settings folder bin',
      space: true,
      latency: 1_000,
      reach: async (page) => {
        await goTo(page, 'Settings');
        return page.getByRole('button', { name: 'Stop searching Projects' });
      },
      actions: async (page) => {
        await page.waitForFunction(() => document.querySelectorAll('.folder-list > li').length === 1);
        return commands(page, 'remove_scan_root');
      },
    },
    { ...control('Clean-up "Keep one, stash 1"'), space: true },
    {
      // The shell refuses the undo, so the entry and its button stay for a second press.
      name: '"Undo" on History',
      space: true,
      reach: async (page) => {
        await goTo(page, 'History');
        return page.locator('.history-item').first().getByRole('button', { name: 'Undo' });
      },
      actions: (page) => commands(page, 'revert_organization_action'),
    },
  ];
  const CASES = KEY_CONTROLS.flatMap((target) =>
    KEYS.filter((keys) => target.space || keys.key !== ' ').map((keys) => ({ target, keys })),
  );

  it.each(CASES.map((entry) => [entry.target.name, entry.keys.name, entry] as const))(
    '%s, %s: acts once',
    async (_name, _keys, { target, keys }) => {
      // Presses up to 2 s apart are one press here, so that a loaded machine stretching the
      // gap between the two keys cannot make them two.
      const { page, errors } = await open('reduce', target.latency ?? 5, 2_000);
      const element = await target.reach(page);
      await element.waitFor();
      await element.focus();
      await pressKeys(page, keys);
      expect(await target.actions(page)).toBe(1);
      expect(errors).toEqual([]);
      await page.close();
    },
  );

  it('Enter twice in the quick window opens the file once', async () => {
    const page = await browser.context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.addInitScript(installShell, { latency: 5, label: 'quick', doubleClickTime: 2_000 });
    await page.goto(url());
    await page.locator('.quick-results li').first().waitFor();
    await page.locator('.quick-input input').focus();
    await pressKeys(page, KEYS[0]);
    expect(await commands(page, 'open_file')).toBe(1);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('a key press after the double-click time acts again', async () => {
    const { page, errors } = await open('reduce');
    await searchResults(page);
    const save = page.getByRole('button', { name: 'Save search' });
    await save.focus();
    await page.keyboard.press('Enter');
    // The user waits past the browser's 500 ms before pressing again.
    await page.waitForTimeout(600);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => {
      const prefs = JSON.parse(localStorage.getItem('pindor-prefs-v1') ?? '{}');
      return prefs.savedSearches?.length === 2;
    });
    // Saved searches that are alike stay two entries.
    expect(await savedSearches(page)).toBe(2);
    expect(errors).toEqual([]);
    await page.close();
  });
});

// A finger's two taps land further apart than a mouse's two presses: "Keep one" tapped twice,
// the second tap some pixels from the first, stashes one group, not the group that slid in.
describe('a double tap acts once', () => {
  /** A tap of one finger at a point, as the touch screen sends it. */
  async function tap(session: CDPSession, x: number, y: number) {
    await session.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
    await session.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  }

  const TAPS = [150, 300].flatMap((gap) =>
    [
      [20, 12],
      [10, 6],
    ].map(([dx, dy]) => ({ gap, dx, dy })),
  );
  it.each(TAPS)('taps $gap ms apart, the second $dx,$dy px from the first: one stash', async ({ gap, dx, dy }) => {
    const { page, errors } = await open('reduce', 5, 2_000);
    const session = await page.context().newCDPSession(page);
    await session.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 });
    await goTo(page, 'Clean up');
    await page.getByRole('button', { name: 'Find duplicates' }).click();
    const keep = page.locator('article.dup-group').first().getByRole('button', { name: 'Keep one, stash 1' });
    const box = await restingBox(page, keep);
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    const start = Date.now();
    await tap(session, x, y);
    await page.waitForTimeout(Math.max(0, start + gap - Date.now()));
    await tap(session, x + dx, y + dy);
    // The first tap's stash has ended once its group has left the list.
    await page.waitForFunction(() => document.querySelectorAll('article.dup-group').length <= 1);
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    expect(await commands(page, 'execute_cleanup_suggestion')).toBe(1);
    expect(errors).toEqual([]);
    await page.close();
  });
});
