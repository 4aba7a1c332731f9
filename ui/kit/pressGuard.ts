// One press, one action. A control that acts (removes its card, sends a command) can take
// its own place away: the next card's control slides in under a pointer that has not moved,
// and the second press of a double click would act on it. Every acting control of the kit
// asks `pressActs` before it acts on a click:
// - a click that the engine counts as the second (or later) of a double click does nothing;
// - a pointer click acts only when its press began on the control, and not when the press is
//   the second of a double click: it came within the double-click time of the previous press,
//   at that press's spot. That is so whether the press lands on a control that slid in, a
//   list that came, a dialog's button, or the control of the first press (an engine that does
//   not count the pair as a double click gives it detail 1);
// - any later press acts, however recently the page changed under the pointer: a user who
//   waits for a control to come and then presses it means it;
// - keyboard activation (a click of detail 0) and scripted clicks act at once.
import type { MouseEvent as ReactMouseEvent } from 'react';

/** The double-click time of a plain browser, which does not tell the page the desktop's. */
export const DOUBLE_CLICK_MS = 500;
/** How far the pointer may move between the presses of a double click. */
export const POINTER_SLOP_PX = 6;
/** The attribute that marks an acting control. */
export const ACTS_ATTRIBUTE = 'data-acts';

let doubleClickMs = DOUBLE_CLICK_MS;

/** The longest gap between the presses of a double click, in milliseconds. */
export function doubleClickTime(): number {
  return doubleClickMs;
}

/**
 * Takes the desktop's double-click time where the window shell gives it (GTK's
 * gtk-double-click-time); anything but a positive number keeps the browser's default.
 */
export function setDoubleClickTime(ms: number | null | undefined): void {
  doubleClickMs = typeof ms === 'number' && Number.isFinite(ms) && ms > 0 ? ms : DOUBLE_CLICK_MS;
}

export interface PointerSample {
  x: number;
  y: number;
  target: EventTarget | null;
  /** Milliseconds on the page's clock. */
  at: number;
}

export interface ClickSample {
  detail: number;
  /** False for clicks a script made: they carry no real pointer. */
  isTrusted: boolean;
  currentTarget: Element;
}

interface Press {
  x: number;
  y: number;
  at: number;
  target: Element | null;
  /** The second press of a double click. */
  second: boolean;
}

/** What the pointer did, and whether a click of an acting control may act on it. */
export class PressTracker {
  private press: Press | null = null;

  /** `limit` answers the double-click time in milliseconds. */
  constructor(private readonly limit: () => number = doubleClickTime) {}

  /** A pointer went down. */
  down({ x, y, target, at }: PointerSample): void {
    const previous = this.press;
    const second =
      previous !== null &&
      at - previous.at < this.limit() &&
      Math.abs(x - previous.x) <= POINTER_SLOP_PX &&
      Math.abs(y - previous.y) <= POINTER_SLOP_PX;
    this.press = { x, y, at, target: target instanceof Element ? target : null, second };
  }

  /** The user moved the page (a wheel turn): whatever comes under the pointer came by their hand. */
  forget(): void {
    if (this.press) this.press = { ...this.press, at: -Infinity };
  }

  /** Whether the click may act. */
  acts(click: ClickSample): boolean {
    if (click.detail > 1) return false;
    if (click.detail === 0 || !click.isTrusted) return true;
    const press = this.press;
    return press !== null && press.target !== null && !press.second && click.currentTarget.contains(press.target);
  }
}

// The page's one tracker, fed by listeners on the window that see every press before any
// control does.
const tracker = new PressTracker();

function install(): void {
  if (typeof window === 'undefined') return;
  const options = { capture: true, passive: true } as const;
  window.addEventListener(
    'pointerdown',
    (event) => {
      if (!event.isTrusted) return;
      tracker.down({ x: event.clientX, y: event.clientY, target: event.target, at: performance.now() });
    },
    options,
  );
  window.addEventListener('wheel', () => tracker.forget(), options);
}

install();

/** Whether this click of an acting control may act (see the top of this file). */
export function pressActs(event: ReactMouseEvent<Element>): boolean {
  return tracker.acts({
    detail: event.detail,
    isTrusted: event.nativeEvent.isTrusted,
    currentTarget: event.currentTarget,
  });
}

/**
 * The properties that make an element an acting control: the mark, and a click handler that
 * runs `action` only on a click that may act. A click that may not is cancelled, so a submit
 * button does not submit either.
 */
export function guardPress<E extends Element>(action?: (event: ReactMouseEvent<E>) => void) {
  return {
    [ACTS_ATTRIBUTE]: '',
    onClick: (event: ReactMouseEvent<E>) => {
      if (!pressActs(event)) {
        event.preventDefault();
        return;
      }
      action?.(event);
    },
  };
}
