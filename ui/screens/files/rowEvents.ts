import type { KeyboardEvent, MouseEvent } from 'react';

/** True when the event began on one of the row's own controls, which act alone. */
export function fromOwnControl(event: MouseEvent | KeyboardEvent): boolean {
  const target = event.target as Element | null;
  const control = target?.closest?.('button, a, input, select, textarea, [role="button"]');
  return !!control && control !== event.currentTarget;
}
