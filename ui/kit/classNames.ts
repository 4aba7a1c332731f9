/** Joins class names, dropping empty and missing parts. */
export function classNames(...parts: Array<string | false | null | undefined>): string {
  return parts.filter((part): part is string => typeof part === 'string' && part !== '').join(' ');
}
