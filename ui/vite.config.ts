import { resolve } from 'node:path';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

const here = import.meta.dirname;

// Production pages go to ../dist, which the desktop build embeds. The "e2e"
// mode adds the test pages (the kit showcase and the file rows for the browser
// tests, the bridge's self-checking page for the desktop window's test) and
// writes to a git-ignored folder, so that no test page ends up inside the
// executable.
export default defineConfig(({ mode }) => {
  const e2e = mode === 'e2e';
  const input: Record<string, string> = { index: resolve(here, 'index.html') };
  if (e2e) {
    input['kit-test'] = resolve(here, 'kit-test.html');
    input['rows-test'] = resolve(here, 'rows-test.html');
    input['bridge-test'] = resolve(here, 'bridge-test.html');
  }
  return {
    // Relative asset URLs: the window shell serves the files from its own
    // URL scheme, not from the root of an http origin.
    base: './',
    plugins: [react()],
    build: {
      outDir: e2e ? resolve(here, 'test-results/site') : resolve(here, '../dist'),
      emptyOutDir: true,
      // The style sheet relies on light-dark() being resolved by the engine
      // (a themed subtree re-resolves it); never let the minifier lower it
      // into variable hacks. Both WebKitGTK and Chromium support it natively.
      cssTarget: ['chrome123', 'safari17.5'],
      rolldownOptions: { input },
    },
    test: {
      environment: 'jsdom',
      include: ['kit/**/*.test.{ts,tsx}', 'core/**/*.test.{ts,tsx}', 'screens/**/*.test.{ts,tsx}'],
      setupFiles: ['./test-setup.ts'],
      restoreMocks: true,
      // The first test of a file loads the screens cold, which takes seconds on a busy machine;
      // the bound only ends a test that hangs.
      testTimeout: 120_000,
    },
  };
});
