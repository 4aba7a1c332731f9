import type { SVGProps } from 'react';

type GlyphProps = SVGProps<SVGSVGElement>;

function glyph(path: string, displayName: string) {
  function Glyph(props: GlyphProps) {
    return (
      <svg
        viewBox="0 0 24 24"
        width="1em"
        height="1em"
        fill="none"
        stroke="currentColor"
        strokeWidth={2}
        strokeLinecap="round"
        strokeLinejoin="round"
        aria-hidden="true"
        focusable="false"
        {...props}
      >
        <path d={path} />
      </svg>
    );
  }
  Glyph.displayName = displayName;
  return Glyph;
}

export const CheckGlyph = glyph('M20 6 9 17l-5-5', 'CheckGlyph');
export const MinusGlyph = glyph('M5 12h14', 'MinusGlyph');
export const ChevronDownGlyph = glyph('m6 9 6 6 6-6', 'ChevronDownGlyph');
export const CloseGlyph = glyph('M18 6 6 18M6 6l12 12', 'CloseGlyph');
