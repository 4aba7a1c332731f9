import { useId } from 'react';

// The build variable VITE_SUPPORT_URL names the maker's contact page; a build
// without it has no support address at all rather than an invented one.
const supportUrl: string = import.meta.env.VITE_SUPPORT_URL ?? '';

/** Fixed texts that every screen shows. */
export const BRAND = {
  name: 'Pindor',
  company: 'Moravent',
  aiName: 'Pindor AI',
  stashFolderName: 'Pindor Stash',
  supportUrl,
} as const;

export interface LogoMarkProps {
  size?: number;
  /** With a title the mark is an image of that name; without one it is decoration. */
  title?: string;
}

/** The logo drawing; the same drawing as public/favicon.svg. */
export function LogoMark({ size = 28, title }: LogoMarkProps) {
  // Gradient ids are document-wide: each mark needs its own, or a second
  // mark on the page would paint with the first one's (or none, once the
  // first is gone).
  const id = useId().replace(/:/g, '');
  const bg = `logo-bg-${id}`;
  const shine = `logo-shine-${id}`;
  const a11y = title ? { role: 'img', 'aria-label': title } : { 'aria-hidden': true as const };
  return (
    <svg className="logo-mark" width={size} height={size} viewBox="0 0 512 512" {...a11y}>
      {title && <title>{title}</title>}
      <defs>
        <linearGradient id={bg} x1="64" y1="40" x2="448" y2="472" gradientUnits="userSpaceOnUse">
          <stop offset="0" stopColor="#7aa7ff" />
          <stop offset="0.55" stopColor="#3d63e0" />
          <stop offset="1" stopColor="#1d2f86" />
        </linearGradient>
        <radialGradient id={shine} cx="170" cy="110" r="300" gradientUnits="userSpaceOnUse">
          <stop offset="0" stopColor="#ffffff" stopOpacity="0.35" />
          <stop offset="1" stopColor="#ffffff" stopOpacity="0" />
        </radialGradient>
      </defs>
      <rect x="16" y="16" width="480" height="480" rx="112" fill={`url(#${bg})`} />
      <rect x="16" y="16" width="480" height="480" rx="112" fill={`url(#${shine})`} />
      <path d="M104 214 L128 168 H204 V190 H140 Z" fill="#f7f4ec" />
      <path d="M276 190 L286 168 H408 L398 190 Z" fill="#f7f4ec" />
      <circle cx="160" cy="262" r="24" fill="#0c1640" />
      <circle cx="366" cy="262" r="36" fill="none" stroke="#f7f4ec" strokeWidth="16" />
      <circle cx="366" cy="262" r="15" fill="#0c1640" />
      <line x1="393" y1="289" x2="424" y2="320" stroke="#f7f4ec" strokeWidth="18" strokeLinecap="round" />
      <path
        d="M226 228 V300 C226 338 238 354 262 354 C284 354 296 342 302 324"
        fill="none"
        stroke="#f7f4ec"
        strokeWidth="20"
        strokeLinecap="round"
      />
    </svg>
  );
}

export interface LogoProps {
  size?: number;
  /** The word carries "ws-label", which the collapsed sidebar hides. */
  collapsible?: boolean;
}

export function Logo({ size = 28, collapsible = false }: LogoProps) {
  return (
    <span className="logo">
      <LogoMark size={size} />
      <span
        className={collapsible ? 'logo-word ws-label' : 'logo-word'}
        style={{ fontSize: `${Math.round(size * 0.66)}px` }}
      >
        {BRAND.name}
      </span>
    </span>
  );
}
