import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, held, loadFresh, type FakeBridge } from '../../core/testing';
import { renderInIndex } from '../files/testing';
import { assistantEntries } from './assistantEntries';

describe('assistantEntries', () => {
  it.each([
    { path: '/opt/pindor/bin/pindor', word: '/opt/pindor/bin/pindor', json: '/opt/pindor/bin/pindor' },
    { path: '/opt/My Apps/pindor', word: '"/opt/My Apps/pindor"', json: '/opt/My Apps/pindor' },
    { path: "/opt/it's/pindor", word: `'/opt/it'\\''s/pindor'`, json: "/opt/it's/pindor" },
    { path: '/opt/$HOME/pindor', word: `'/opt/$HOME/pindor'`, json: '/opt/$HOME/pindor' },
    { path: '/opt/a;date', word: `'/opt/a;date'`, json: '/opt/a;date' },
    { path: '/opt/a "b"/pindor', word: `'/opt/a "b"/pindor'`, json: '/opt/a \\"b\\"/pindor' },
  ])('$path', ({ path, word, json }) => {
    expect(assistantEntries(path)).toEqual([
      { label: 'Claude Code', text: `claude mcp add pindor -- ${word} --mcp` },
      { label: 'Codex', text: `codex mcp add pindor -- ${word} --mcp` },
      {
        label: 'Claude Desktop and other apps (JSON)',
        text: `{\n  "mcpServers": {\n    "pindor": {\n      "command": "${json}",\n      "args": [\n        "--mcp"\n      ]\n    }\n  }\n}`,
      },
    ]);
  });
});

const NOW = 1_800_000_000_000;
const DAY_MS = 86_400_000;

// A desktop bridge whose updater answers `update`; `enabled` is updates_enabled.
function updaterBridge(update: () => unknown, enabled = true, extra: Record<string, () => unknown> = {}) {
  return fakeBridge('main', (command) => {
    if (extra[command]) return extra[command]();
    switch (command) {
      case 'updates_enabled':
        return enabled;
      case 'plugin:updater|check':
        return update();
      default:
        return null;
    }
  });
}

async function loadUpdates(bridge: FakeBridge) {
  const loaded = await loadFresh(async () => ({ ...(await import('./updates')), ...(await import('../../kit')) }), {
    bridge,
  });
  return { ...loaded, toasts: vi.spyOn(loaded.toast, 'add') };
}

const checks = (bridge: FakeBridge) =>
  bridge.invoke.mock.calls.filter(([name]) => name === 'plugin:updater|check').length;

describe('update check', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW);
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([
    { stored: null, checks: 1 },
    { stored: 'yesterday', checks: 1 },
    { stored: '1.5e12', checks: 1 },
    { stored: String(NOW + 1000), checks: 1 },
    { stored: String(NOW - DAY_MS), checks: 0 },
    { stored: String(NOW - DAY_MS - 1), checks: 1 },
    { stored: String(NOW - 1000), checks: 0 },
  ])('quiet check with a last check of $stored: $checks check', async ({ stored, checks: expected }) => {
    if (stored !== null) localStorage.setItem('pindor-last-update-check', stored);
    const bridge = updaterBridge(() => null);
    const { quietUpdateCheck, toasts } = await loadUpdates(bridge);
    await quietUpdateCheck();
    expect(checks(bridge)).toBe(expected);
    expect(toasts).not.toHaveBeenCalled();
  });

  it('asks nothing when the build has no update channel', async () => {
    const bridge = updaterBridge(() => ({ version: '0.3.0' }), false);
    const { checkForUpdates, toasts } = await loadUpdates(bridge);
    expect(await checkForUpdates()).toBeUndefined();
    expect(checks(bridge)).toBe(0);
    expect(toasts).not.toHaveBeenCalled();
  });

  const offered = { rid: 1, version: '0.3.0', body: 'Faster search\nand more' };
  it.each([
    {
      quiet: true,
      answer: 'update',
      toast: { title: 'Pindor 0.3.0 is available', description: 'Faster search', tone: 'info', timeout: 0 },
      stored: true,
      result: '0.3.0',
    },
    {
      quiet: false,
      answer: 'update',
      toast: { title: 'Pindor 0.3.0 is available', description: 'Faster search', tone: 'info', timeout: 0 },
      stored: true,
      result: '0.3.0',
    },
    { quiet: true, answer: 'none', toast: null, stored: true, result: undefined },
    {
      quiet: false,
      answer: 'none',
      toast: { title: 'Pindor is up to date', tone: 'success' },
      stored: true,
      result: undefined,
    },
    { quiet: true, answer: 'failure', toast: null, stored: false, result: undefined },
    {
      quiet: false,
      answer: 'failure',
      toast: { title: "Couldn't check for updates", description: 'signature mismatch', tone: 'warning' },
      stored: false,
      result: undefined,
    },
  ])('quiet $quiet, $answer', async ({ quiet, answer, toast, stored, result }) => {
    localStorage.setItem('pindor-last-update-check', '5');
    const bridge = updaterBridge(() => {
      if (answer === 'failure') throw new Error('signature mismatch');
      return answer === 'update' ? offered : null;
    });
    const { checkForUpdates, toasts } = await loadUpdates(bridge);
    expect(await checkForUpdates({ quiet })).toBe(result);
    expect(toasts.mock.calls.map(([options]) => options)).toEqual(toast ? [expect.objectContaining(toast)] : []);
    if (answer === 'update') expect(toasts.mock.calls[0][0]?.action?.label).toBe('Update and restart');
    expect(localStorage.getItem('pindor-last-update-check')).toBe(stored ? String(NOW) : '5');
  });

  it('release notes without a first line read "Install it now"', async () => {
    const bridge = updaterBridge(() => ({ version: '0.3.0', body: '\nsecond line' }));
    const { checkForUpdates, toasts } = await loadUpdates(bridge);
    await checkForUpdates();
    expect(toasts.mock.calls[0][0]?.description).toBe('Install it now; Pindor restarts in a few seconds.');
  });

  it('"Update and restart" pressed again, from any toast, installs once, then restarts', async () => {
    const install = held<null>();
    const bridge = updaterBridge(() => offered, true, { 'plugin:updater|download_and_install': () => install.promise });
    const { checkForUpdates, toasts } = await loadUpdates(bridge);
    await checkForUpdates();
    await checkForUpdates({ quiet: true });
    const [first, second] = toasts.mock.calls.map(([options]) => options!.action!.onClick);
    first();
    first();
    second();
    await Promise.resolve();
    install.resolve(null);
    await vi.waitFor(() => expect(bridge.invoke.mock.calls.map(([name]) => name)).toContain('plugin:process|restart'));
    second();
    await new Promise((done) => setTimeout(done, 0));
    const names = bridge.invoke.mock.calls.map(([name]) => name);
    expect(names.filter((name) => name === 'plugin:updater|download_and_install')).toHaveLength(1);
    expect(names.filter((name) => name === 'plugin:process|restart')).toHaveLength(1);
    expect(names.indexOf('plugin:updater|download_and_install')).toBeLessThan(names.indexOf('plugin:process|restart'));
    expect(toasts.mock.calls.filter(([options]) => options?.title === 'Downloading the update…')).toHaveLength(1);
  });

  it('a failed install shows "The update didn\'t install" and may be tried again', async () => {
    let attempts = 0;
    const bridge = updaterBridge(() => offered, true, {
      'plugin:updater|download_and_install': () => {
        attempts += 1;
        if (attempts === 1) throw new Error('download failed');
        return null;
      },
    });
    const { checkForUpdates, updateAndRestart, toasts } = await loadUpdates(bridge);
    await checkForUpdates();
    await updateAndRestart(offered);
    expect(toasts.mock.calls.at(-1)?.[0]).toMatchObject({
      title: "The update didn't install",
      description: 'download failed',
      tone: 'danger',
    });
    await updateAndRestart(offered);
    expect(attempts).toBe(2);
  });
});

describe('about card', () => {
  afterEach(() => {
    vi.unstubAllEnvs();
  });

  it.each([
    {
      version: '0.2.1',
      supportUrl: 'https://moravent.example/support',
      line: 'Pindor version 0.2.1 by Moravent',
      link: true,
      button: false,
      enabled: false,
    },
    { version: null, supportUrl: '', line: 'Pindor by Moravent', link: false, button: true, enabled: true },
  ])('version $version, support "$supportUrl"', async ({ version, supportUrl, line, link, button, enabled }) => {
    vi.stubEnv('VITE_SUPPORT_URL', supportUrl);
    const bridge = fakeBridge('main', (command) => {
      if (command === 'plugin:app|version') {
        if (version === null) throw new Error('no version');
        return version;
      }
      if (command === 'updates_enabled') return enabled;
      return null;
    });
    const { AboutCard } = await loadFresh(() => import('./AboutCard'), { bridge });
    render(<AboutCard />);
    await act(async () => {});
    expect(screen.getByText(line)).toBeTruthy();
    expect(!!screen.queryByRole('button', { name: 'Check for updates' })).toBe(button);
    const anchor = screen.queryByRole('link', { name: 'Contact support' });
    expect(!!anchor).toBe(link);
    if (anchor) {
      expect(anchor.getAttribute('href')).toBe(supportUrl);
      expect(anchor.getAttribute('target')).toBe('_blank');
      expect(anchor.getAttribute('rel')).toContain('noreferrer');
    }
  });
});

describe('folders card', () => {
  it('removing a folder whose refresh fails keeps the success toast and shows no failure', async () => {
    let rootsReads = 0;
    const bridge = fakeBridge('main', (command) => {
      switch (command) {
        case 'list_scan_roots':
          rootsReads += 1;
          if (rootsReads > 1) throw new Error('database is locked');
          return [{ id: 7, path: '/home/u/Projects', added_at: 1 }];
        case 'remove_scan_root':
          return [];
        case 'dashboard_stats':
          return { folder_count: 1, file_count: 0, latest_indexed_at: null, total_size_bytes: 0 };
        default:
          return null;
      }
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { toasts } = await renderInIndex(
      bridge,
      () => import('./FoldersCard'),
      ({ FoldersCard }) => <FoldersCard />,
    );
    fireEvent.click(await screen.findByRole('button', { name: 'Stop searching Projects' }));
    await screen.findByText('No folders yet');
    await vi.waitFor(() => expect(rootsReads).toBe(2));
    expect(toasts.mock.calls.map(([options]) => options)).toEqual([
      { title: 'Stopped searching Projects', description: "Your files weren't touched." },
    ]);
    expect(warn).toHaveBeenCalled();
  });
});
