import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import { launch, openPage, type Browser } from './browser';

let browser: Browser;
beforeAll(async () => {
  browser = await launch();
});
afterAll(async () => {
  await browser?.close();
});

const url = (page: string, query: string) => `${inject('baseUrl')}/${page}${query}`;

async function report(page: Page) {
  await page.waitForFunction(() => document.title.startsWith('PINDOR-BRIDGE-REPORT '));
  return JSON.parse((await page.title()).slice('PINDOR-BRIDGE-REPORT '.length));
}

// Plays the window shell's part with the same contract: a frozen object
// injected at document start, answering commands and sending events.
function installShell(label: string) {
  const calls: Array<[string, unknown]> = [];
  const handlers = new Map<string, Array<(event: { event: string; payload: unknown }) => void>>();
  const roots = [{ id: 1, path: '/home/tester/Documents', added_at: 1_765_000_000 }];
  const emit = (event: string, payload: unknown) =>
    setTimeout(() => (handlers.get(event) ?? []).forEach((handler) => handler({ event, payload })), 20);
  const invoke = (command: string, args: Record<string, unknown>) => {
    calls.push([command, args]);
    switch (command) {
      case 'list_scan_roots':
        return Promise.resolve(roots);
      case 'add_scan_root':
        roots.unshift({ id: 2, path: String(args.path), added_at: 1_765_000_100 });
        emit('index-status', {
          indexing: true,
          checked_files: 0,
          current_folder: args.path,
          last_completed_at: null,
          errors: [],
        });
        emit('index-updated', null);
        return Promise.resolve(roots);
      case 'plugin:event|listen':
        return Promise.resolve(calls.length);
      case 'plugin:event|unlisten':
        return Promise.resolve(null);
      case 'plugin:app|version':
        return Promise.resolve('9.8.7');
      default:
        return Promise.reject(`Command ${command} not allowed by ACL`);
    }
  };
  const listen = async (event: string, handler: (event: { event: string; payload: unknown }) => void) => {
    await invoke('plugin:event|listen', { event });
    handlers.set(event, [...(handlers.get(event) ?? []), handler]);
    return () => {
      void invoke('plugin:event|unlisten', { event });
    };
  };
  Object.defineProperty(window, '__PINDOR__', { value: Object.freeze({ label, invoke, listen }) });
  Object.defineProperty(window, '__SHELL_CALLS__', { value: calls });
}

describe('the bridge test page', () => {
  it('in demo mode answers from the sample data without a console error', async () => {
    const { page, errors } = await openPage(browser, url('bridge-test.html', '?demo&wait=300'));
    expect(await report(page)).toMatchObject({
      desktop: false,
      label: null,
      quick: false,
      roots: ['/Users/demo/Documents', '/Users/demo/Desktop', '/Users/demo/Downloads'],
      rootsError: null,
      indexUpdated: false,
      listenError: null,
      // The demo answers every command it has no sample for with null.
      refusal: null,
    });
    expect(errors).toEqual([]);
    await page.close();
  });

  it('in an ordinary browser page falls back, and refuses what needs the desktop app', async () => {
    const { page, errors } = await openPage(browser, url('bridge-test.html', '?wait=100&add=/tmp'));
    expect(await report(page)).toMatchObject({
      desktop: false,
      roots: [],
      addError: 'This works in the Pindor desktop app.',
      refusal: 'This works in the Pindor desktop app.',
    });
    expect(errors).toEqual([]);
    await page.close();
  });

  it('with an injected shell reports its label, roots, the update event and the refusal', async () => {
    const page = await browser.context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.addInitScript(installShell, 'quick');
    await page.goto(url('bridge-test.html', '?quick=no&demo&add=/home/tester/Pictures'));
    expect(await report(page)).toMatchObject({
      desktop: true,
      label: 'quick',
      quick: true,
      roots: ['/home/tester/Documents'],
      rootsAfterAdd: ['/home/tester/Pictures', '/home/tester/Documents'],
      statusEvents: 1,
      indexUpdated: true,
      refusal: 'Command plugin:shell|execute not allowed by ACL',
      version: '9.8.7',
    });
    const calls = await page.evaluate(
      () => (window as unknown as { __SHELL_CALLS__: Array<[string, unknown]> }).__SHELL_CALLS__,
    );
    expect(calls).toEqual([
      ['plugin:event|listen', { event: 'index-status' }],
      ['plugin:event|listen', { event: 'index-updated' }],
      ['list_scan_roots', {}],
      ['add_scan_root', { path: '/home/tester/Pictures' }],
      ['plugin:app|version', {}],
      ['plugin:shell|execute', {}],
      ['plugin:event|unlisten', { event: 'index-status' }],
      ['plugin:event|unlisten', { event: 'index-updated' }],
    ]);
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('the main page', () => {
  it.each(['?demo', '?demo=new', ''])('loads with address "%s" without a console error', async (query) => {
    const { page, errors } = await openPage(browser, url('index.html', query));
    await page.waitForFunction(() => document.documentElement.dataset.mode === 'system');
    expect(errors).toEqual([]);
    await page.close();
  });
});
