import { useLayoutEffect, useRef, type ReactNode } from 'react';

export interface KpiCardProps {
  label: ReactNode;
  value: ReactNode;
  icon: ReactNode;
  hint?: ReactNode;
}

/** The size a value is drawn at when it fits its card (files.css). */
const FULL_SIZE_PX = 26;

/**
 * Gives `value` the largest size up to the full one at which its text fits its box on one
 * line: text grows with its size, so its width at the size it has tells the width at any other.
 */
function fitValue(value: HTMLElement): void {
  const room = value.clientWidth;
  // Nothing laid out (a hidden page): leave the size as it is.
  if (!(room > 0)) return;
  const size = parseFloat(getComputedStyle(value).fontSize);
  // Measured whole: WebKit gives the text of a value cut with an ellipsis the width it is
  // drawn at, not its own.
  value.style.textOverflow = 'clip';
  const range = document.createRange();
  range.selectNodeContents(value);
  const width = range.getBoundingClientRect().width;
  value.style.textOverflow = '';
  if (!(size > 0 && width > 0)) return;
  // A pixel kept free for the rounding of glyph positions.
  const fitting = Math.min(FULL_SIZE_PX, (size * (room - 1)) / width);
  const next = `${Math.floor(fitting * 100) / 100}px`;
  if (value.style.getPropertyValue('--kpi-size') !== next) value.style.setProperty('--kpi-size', next);
}

export function KpiCard({ label, value, icon, hint }: KpiCardProps) {
  const shown = useRef<HTMLElement>(null);
  // The value keeps one line, whole, at every width the card takes: a long one ("Unknown
  // date", a time of day in four cards) is drawn smaller, measured as the card lays out and
  // again whenever its box or the fonts change.
  useLayoutEffect(() => {
    const element = shown.current;
    if (!element) return undefined;
    fitValue(element);
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => fitValue(element));
    observer?.observe(element);
    const fonts = document.fonts;
    const refit = () => fitValue(element);
    fonts?.addEventListener?.('loadingdone', refit);
    return () => {
      observer?.disconnect();
      fonts?.removeEventListener?.('loadingdone', refit);
    };
  }, [value]);

  return (
    <div className="card ws-kpi">
      <span className="ws-kpi-icon" aria-hidden="true">
        {icon}
      </span>
      <span className="muted small">{label}</span>
      <strong ref={shown} title={typeof value === 'string' ? value : undefined}>
        {value}
      </strong>
      {hint != null && <span className="muted small">{hint}</span>}
    </div>
  );
}
