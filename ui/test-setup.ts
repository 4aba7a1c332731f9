import { afterEach } from 'vitest';
import { cleanup, configure } from '@testing-library/react';

// findBy…/waitFor poll until the page shows what they wait for; on a machine busy with other
// builds a screen's first render can take seconds, so the wait is bounded only to end a test
// that would never pass, not to time how fast the page is.
configure({ asyncUtilTimeout: 30_000 });

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.removeAttribute('data-mode');
});
