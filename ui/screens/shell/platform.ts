/** True on a Mac, where the shortcuts use Command rather than Control. */
export function isMacPlatform(): boolean {
  return typeof navigator !== 'undefined' && /mac/i.test(navigator.platform ?? '');
}
