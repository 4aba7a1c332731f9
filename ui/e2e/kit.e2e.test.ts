import { resolve } from 'node:path';
import { describe, expect, inject, it } from 'vitest';
import { computed, openPage, settled, sharedBrowser, shots } from './browser';

const kitUrl = (query = '') => `${inject('baseUrl')}/kit-test.html${query}`;

const browser = sharedBrowser();

const WHITE = 'rgb(255, 255, 255)';
const NEUTRAL_950 = 'rgb(24, 27, 32)';
const ACCENT_600 = 'rgb(45, 100, 209)';
const ACCENT_400 = 'rgb(108, 159, 254)';
const ACCENT_500 = 'rgb(68, 127, 240)';

describe('modes', () => {
  // System mode has no script behind it: only the emulated scheme decides.
  it.each([
    {
      mode: 'light',
      scheme: 'dark',
      bg: WHITE,
      fg: NEUTRAL_950,
      primary: ACCENT_600,
      onPrimary: WHITE,
      focus: ACCENT_500,
    },
    {
      mode: 'dark',
      scheme: 'light',
      bg: NEUTRAL_950,
      fg: 'rgb(243, 247, 254)',
      primary: ACCENT_400,
      onPrimary: NEUTRAL_950,
      focus: ACCENT_400,
    },
    {
      mode: 'system',
      scheme: 'light',
      bg: WHITE,
      fg: NEUTRAL_950,
      primary: ACCENT_600,
      onPrimary: WHITE,
      focus: ACCENT_500,
    },
    {
      mode: 'system',
      scheme: 'dark',
      bg: NEUTRAL_950,
      fg: 'rgb(243, 247, 254)',
      primary: ACCENT_400,
      onPrimary: NEUTRAL_950,
      focus: ACCENT_400,
    },
  ] as const)(
    'mode $mode on a $scheme system draws its colours and a visible focus ring',
    async ({ mode, scheme, bg, fg, primary, onPrimary, focus }) => {
      const { page, errors } = await openPage(browser, kitUrl(`?mode=${mode}`));
      await page.emulateMedia({ colorScheme: scheme, reducedMotion: 'reduce' });
      await page.locator('#first-button').waitFor();
      expect(await page.evaluate(() => document.documentElement.dataset.mode)).toBe(mode);
      expect(await computed(page, 'body', 'background-color')).toBe(bg);
      expect(await computed(page, 'body', 'color')).toBe(fg);
      expect(await computed(page, '#first-button', 'background-color')).toBe(primary);
      expect(await computed(page, '#first-button', 'color')).toBe(onPrimary);

      // Pointer focus draws no ring; keyboard focus does.
      await page.locator('#first-button').click();
      expect(await computed(page, '#first-button', 'outline-style')).toBe('none');
      await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Tab');
      expect(await page.evaluate(() => document.activeElement?.id)).toBe('first-button');
      expect(await computed(page, '#first-button', 'outline-style')).toBe('solid');
      expect(await computed(page, '#first-button', 'outline-width')).toBe('2px');
      expect(await computed(page, '#first-button', 'outline-color')).toBe(focus);

      await page.screenshot({ path: resolve(shots, `kit-${mode}-on-${scheme}.png`), fullPage: true });
      expect(errors).toEqual([]);
      await page.close();
    },
  );

  it('follows a change of the system scheme without reloading', async () => {
    const { page } = await openPage(browser, kitUrl());
    await page.emulateMedia({ colorScheme: 'light' });
    await page.locator('#first-button').waitFor();
    expect(await computed(page, 'body', 'background-color')).toBe(WHITE);
    await page.emulateMedia({ colorScheme: 'dark' });
    expect(await computed(page, 'body', 'background-color')).toBe(NEUTRAL_950);
    expect(await page.evaluate(() => document.documentElement.dataset.mode)).toBe('system');
    await page.close();
  });

  it('draws a stored theme and mode from the first paint', async () => {
    const { page } = await openPage(browser, kitUrl());
    await page.evaluate(() => {
      localStorage.setItem('mrv-theme', 'iris');
      localStorage.setItem('mrv-mode', 'dark');
    });
    await page.reload();
    await page.locator('#first-button').waitFor();
    // Iris accent 400 on iris neutral 950.
    expect(await computed(page, '#first-button', 'background-color')).toBe('rgb(165, 140, 251)');
    expect(await computed(page, 'body', 'background-color')).toBe('rgb(26, 26, 32)');
    await page.evaluate(() => localStorage.clear());
    await page.close();
  });
});

describe('themes', () => {
  it('a subtree with its own theme keeps the mode around it', async () => {
    const { page } = await openPage(browser, kitUrl('?mode=dark'));
    await page.locator('#first-button').waitFor();
    await page
      .locator('#first-button')
      .evaluate((button) => button.closest('.card')!.setAttribute('data-theme', 'amber'));
    // Amber accent 400 on the dark page (once the button's colour transition
    // ends), while a secondary button outside keeps cobalt accent 900.
    await expect.poll(() => computed(page, '#first-button', 'background-color')).toBe('rgb(216, 144, 28)');
    expect(await computed(page, '#open-dialog', 'background-color')).toBe('rgb(5, 37, 101)');
    await page.close();
  });

  it('an unknown theme on the root draws cobalt', async () => {
    const { page } = await openPage(browser, kitUrl('?mode=light'));
    await page.locator('#first-button').waitFor();
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'neon'));
    await expect.poll(() => computed(page, '#first-button', 'background-color')).toBe(ACCENT_600);
    await page.close();
  });
});

describe('overlays', () => {
  it('a press on the scrim closes the dialog', async () => {
    const { page } = await openPage(browser, kitUrl('?mode=light'));
    await page.locator('#open-dialog').click();
    await settled(page, '[role="dialog"]');
    await page.mouse.click(10, 10);
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await page.close();
  });

  it('with reduced motion the dialog still enters and leaves, in 1 ms', async () => {
    const { page } = await openPage(browser, kitUrl('?mode=light'));
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.locator('#open-dialog').click();
    await settled(page, '[role="dialog"]');
    expect(await computed(page, '.mrv-dialog', 'transition-duration')).toBe('0.001s');
    expect(await computed(page, '.mrv-dialog', 'opacity')).toBe('1');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await page.close();
  });

  it('a dialog traps focus, closes on Escape and gives focus back', async () => {
    const { page, errors } = await openPage(browser, kitUrl('?mode=light'));
    await page.locator('#open-dialog').click();
    const dialog = page.getByRole('dialog', { name: 'Move 2 screenshots' });
    await dialog.waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Close');
    for (let step = 0; step < 8; step += 1) {
      await page.keyboard.press(step % 3 === 2 ? 'Shift+Tab' : 'Tab');
      // Tabbing past either end lands on a focus guard for a moment, which
      // sends focus back into the dialog.
      await page.waitForFunction(() => !document.activeElement?.hasAttribute('data-base-ui-focus-guard'));
      expect(await page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]'))).toBe(true);
    }
    await page.screenshot({ path: resolve(shots, 'kit-dialog.png') });
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('open-dialog');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('a dialog on a small window keeps 16px to each side and scrolls inside', async () => {
    const { page } = await openPage(browser, kitUrl('?mode=light'));
    await page.setViewportSize({ width: 400, height: 300 });
    await page.locator('#open-dialog').click();
    await settled(page, '[role="dialog"]');
    const box = await page.getByRole('dialog').boundingBox();
    expect(box?.width).toBe(368);
    expect(box?.height).toBeLessThanOrEqual(252);
    await page.close();
  });

  it('a right sheet slides in, takes focus itself and closes on Escape', async () => {
    const { page } = await openPage(browser, kitUrl('?mode=dark'));
    await page.locator('#open-sheet').click();
    const sheet = page.getByRole('dialog', { name: 'File details' });
    await settled(page, '.mrv-sheet');
    await expect.poll(() => page.evaluate(() => document.activeElement?.classList.contains('mrv-sheet'))).toBe(true);
    const box = await sheet.boundingBox();
    expect(box && Math.round(box.x + box.width)).toBe(1280);
    expect(box?.width).toBe(420);
    await page.keyboard.press('Escape');
    await sheet.waitFor({ state: 'detached' });
    await page.close();
  });

  it('a bottom sheet stays below 85% of the window and shows its handle', async () => {
    const { page } = await openPage(browser, kitUrl('?mode=light'));
    await page.locator('#open-bottom-sheet').click();
    await settled(page, '.mrv-sheet');
    const box = (await page.locator('.mrv-sheet').boundingBox())!;
    expect(box.width).toBe(1280);
    expect(box.height).toBeLessThanOrEqual(900 * 0.85);
    expect(Math.round(box.y + box.height)).toBe(900);
    expect(await page.locator('.mrv-sheet-handle').isVisible()).toBe(true);
    await page.screenshot({ path: resolve(shots, 'kit-bottom-sheet.png') });
    await page.close();
  });

  it.each([
    { distance: 30, closes: false },
    { distance: 400, closes: true },
  ])('a bottom sheet dragged down $distance px closes: $closes', async ({ distance, closes }) => {
    const { page } = await openPage(browser, kitUrl('?mode=light'));
    await page.locator('#open-bottom-sheet').click();
    await settled(page, '.mrv-sheet');
    const handle = (await page.locator('.mrv-sheet-handle').boundingBox())!;
    const x = handle.x + handle.width / 2;
    const y = handle.y + handle.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let step = 1; step <= 10; step += 1) await page.mouse.move(x, y + (distance * step) / 10);
    expect(await page.locator('.mrv-sheet').getAttribute('data-swiping')).not.toBeNull();
    await page.mouse.up();
    if (closes) {
      await page.locator('.mrv-sheet').waitFor({ state: 'detached' });
    } else {
      await settled(page, '.mrv-sheet');
      const box = (await page.locator('.mrv-sheet').boundingBox())!;
      expect(Math.round(box.y + box.height)).toBe(900);
    }
    await page.close();
  });

  it('a toast appears above the page and leaves after its time-out', async () => {
    const { page, errors } = await openPage(browser, kitUrl('?mode=light&toastTimeout=1200'));
    await page.locator('#raise-toast').click();
    // Hovering the region would pause its timer.
    await page.mouse.move(5, 5);
    const item = page.locator('.mrv-toast', { hasText: 'Moved 2 files' });
    await item.waitFor({ state: 'visible' });
    expect(await item.getAttribute('data-tone')).toBe('success');
    expect(await computed(page, '.mrv-toast-viewport', 'z-index')).toBe('60');
    await page.screenshot({ path: resolve(shots, 'kit-toast.png') });
    await item.waitFor({ state: 'detached', timeout: 5000 });
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('toasts', () => {
  async function raise(page: import('playwright-core').Page) {
    await page.locator('#raise-toast').click();
    await page.mouse.move(5, 5);
    const item = page.locator('.mrv-toast', { hasText: 'Moved 2 files' });
    await item.waitFor({ state: 'visible' });
    await settled(page, '.mrv-toast');
    return item;
  }

  it('hovering the region keeps a toast open; leaving lets it close', async () => {
    // The hover has to land before the toast's time runs out: on a loaded machine raising it
    // and finding where it rests took longer than 800 ms. Hovering for longer than the whole
    // time still shows that the hover holds it.
    const { page } = await openPage(browser, kitUrl('?mode=light&toastTimeout=2500'));
    const item = await raise(page);
    const box = (await item.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.waitForTimeout(3000);
    expect(await item.isVisible()).toBe(true);
    await page.mouse.move(5, 5);
    await item.waitFor({ state: 'detached', timeout: 8000 });
    await page.close();
  });

  it.each([
    { distance: 39, dismissed: false },
    { distance: 60, dismissed: true },
  ])('a toast swiped $distance px to the right is dismissed: $dismissed', async ({ distance, dismissed }) => {
    const { page } = await openPage(browser, kitUrl('?mode=light&toastTimeout=0'));
    const item = await raise(page);
    const box = (await item.locator('.mrv-toast-title').boundingBox())!;
    const x = box.x + 10;
    const y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let step = 1; step <= 10; step += 1) await page.mouse.move(x + (distance * step) / 10, y);
    await page.mouse.up();
    if (dismissed) {
      await item.waitFor({ state: 'detached' });
    } else {
      await page.waitForTimeout(500);
      expect(await item.isVisible()).toBe(true);
      expect(Math.round((await item.boundingBox())!.x)).toBe(
        Math.round((await page.locator('.mrv-toast-viewport').boundingBox())!.x),
      );
    }
    await page.close();
  });

  it('a danger toast is announced at once as an alert dialog', async () => {
    const { page } = await openPage(browser, kitUrl('?mode=light'));
    await page.getByRole('button', { name: 'Raise error' }).click();
    await page.mouse.move(5, 5);
    const item = page.locator('.mrv-toast[data-tone="danger"]');
    await item.waitFor();
    expect(await item.getAttribute('role')).toBe('alertdialog');
    await expect
      .poll(() =>
        page.evaluate(() => [...document.querySelectorAll('[role="alert"]')].map((node) => node.textContent).join(' ')),
      )
      .toContain('Could not move files');
    await page.close();
  });
});

describe('hit areas', () => {
  it.each([
    { offset: 5, pressable: true },
    { offset: 7, pressable: false },
  ])('a small button is pressable $offset px above its box: $pressable', async ({ offset, pressable }) => {
    const { page } = await openPage(browser, kitUrl('?mode=light'));
    const box = (await page.locator('#small-button').boundingBox())!;
    expect(box.height).toBe(32);
    const hit = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest('#small-button') !== null, {
      x: box.x + box.width / 2,
      y: box.y - offset,
    });
    expect(hit).toBe(pressable);
    await page.close();
  });
});
