/**
 * Whether two records hold the same values, key by key (one level deep). The
 * rows use it to skip redrawing when a new search answers a record that is
 * already on screen.
 */
export function sameFields<T extends object>(a: T, b: T): boolean {
  if (a === b) return true;
  const keys = Object.keys(a) as (keyof T)[];
  return keys.length === Object.keys(b).length && keys.every((key) => a[key] === b[key]);
}
