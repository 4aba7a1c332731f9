import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import packageInfo from '../package.json';

// appVersion() answers the window shell's version, which comes from the
// project's version in CMakeLists.txt; the interface's package says the same
// (the desktop window's test checks the answer itself).
describe('the version', () => {
  it('of the interface package is the project version', () => {
    const cmake = readFileSync(resolve(import.meta.dirname, '../../CMakeLists.txt'), 'utf8');
    const project = /project\(\s*pindor\s+VERSION\s+([0-9.]+)/.exec(cmake);
    expect(project?.[1]).toBe(packageInfo.version);
  });
});
