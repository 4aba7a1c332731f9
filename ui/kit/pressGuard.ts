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
// - a finger lands further from its first spot than a mouse does: a touch press counts as the
//   second of a double tap up to `TOUCH_SLOP_PX` away on each axis, a mouse or pen press up to
//   `POINTER_SLOP_PX`.
// Keys are judged the same way. A click of detail 0 that an Enter or Space press caused acts,
// unless the key is held down and the click came from its auto-repeat, or the press is the
// second on the same control within the double-click time (two keyboard presses there are one
// press, as two clicks are). Other clicks of detail 0 (assistive technology) and scripted clicks
// act at once. Controls that act on a key of their own (a row's Enter) ask `keyActs`.
import type { KeyboardEvent as ReactKeyboardEvent, MouseEvent as ReactMouseEvent } from 'react';

/** The double-click time of a plain browser, which does not tell the page the desktop's. */
export const DOUBLE_CLICK_MS = 500;
/** How far a mouse or pen may move between the presses of a double click, on each axis. */
export const POINTER_SLOP_PX = 6;
/** How far apart the two taps of a finger's double tap may land, on each axis. */
export const TOUCH_SLOP_PX = 24;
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

/** How far apart, on each axis, two presses of `pointerType` may land and be one double click. */
export function pointerSlop(pointerType: string | undefined): number {
  return pointerType === 'touch' ? TOUCH_SLOP_PX : POINTER_SLOP_PX;
}

export interface PointerSample {
  x: number;
  y: number;
  target: EventTarget | null;
  /** Milliseconds on the page's clock. */
  at: number;
  /** "mouse", "pen" or "touch"; a mouse when not given. */
  pointerType?: string;
}

export interface KeySample {
  key: string;
  /** The key is held down and this is its auto-repeat. */
  repeat: boolean;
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

/** A press of Enter or Space. */
interface KeyPress {
  at: number;
  target: Element | null;
  /** The press is the key's auto-repeat. */
  repeat: boolean;
  /** The second press on its element within the double-click time. */
  second: boolean;
  /** The click it caused has been judged, or it can no longer cause one. */
  spent: boolean;
}

/** The keys that press a button. */
const isPressKey = (key: string) => key === 'Enter' || key === ' ';

/** What the pointer and the keys did, and whether a click of an acting control may act on it. */
export class PressTracker {
  private press: Press | null = null;
  private key: KeyPress | null = null;

  /** `limit` answers the double-click time in milliseconds. */
  constructor(private readonly limit: () => number = doubleClickTime) {}

  /** A pointer went down. */
  down({ x, y, target, at, pointerType }: PointerSample): void {
    const previous = this.press;
    const slop = pointerSlop(pointerType);
    const second =
      previous !== null &&
      at - previous.at < this.limit() &&
      Math.abs(x - previous.x) <= slop &&
      Math.abs(y - previous.y) <= slop;
    this.press = { x, y, at, target: target instanceof Element ? target : null, second };
    // A pointer press stands between two key presses: they are two presses.
    this.key = null;
  }

  /** A key went down. */
  keyDown({ key, repeat, target, at }: KeySample): void {
    if (!isPressKey(key)) {
      // Typing or moving between two presses of Enter makes them two presses.
      if (!repeat) this.key = null;
      return;
    }
    const element = target instanceof Element ? target : null;
    const previous = this.key;
    if (repeat) {
      // A held Space presses once, when it is let go; a held Enter presses at every repeat,
      // and none of those presses acts.
      if (key === ' ' && previous !== null && previous.target === element) return;
      this.key = { at, target: element, repeat: true, second: false, spent: false };
      return;
    }
    const second = previous !== null && previous.target === element && at - previous.at < this.limit();
    this.key = { at, target: element, repeat: false, second, spent: false };
  }

  /** A key went up. Enter presses on its way down, so a click after its release is none of its. */
  keyUp({ key }: Pick<KeySample, 'key'>): void {
    if (key === 'Enter' && this.key) this.key = { ...this.key, spent: true };
  }

  /**
   * Whether the latest key press may act on `control`, once: false for an auto-repeat, for
   * the second press on the control within the double-click time, and for a press already
   * judged. True when no key press waits (the action came some other way).
   */
  private keyPressActs(control: Element): boolean {
    const press = this.key;
    if (press === null || press.spent) return true;
    this.key = { ...press, spent: true };
    if (press.repeat) return false;
    return !(press.second && press.target !== null && control.contains(press.target));
  }

  /** Whether a key of its own that went down on `control` (a row's Enter) may act. */
  keyActs(control: Element): boolean {
    return this.keyPressActs(control);
  }

  /** The user moved the page (a wheel turn): whatever comes under the pointer came by their hand. */
  forget(): void {
    if (this.press) this.press = { ...this.press, at: -Infinity };
  }

  /** Whether the click may act. */
  acts(click: ClickSample): boolean {
    if (click.detail > 1) return false;
    if (!click.isTrusted) return true;
    if (click.detail === 0) return this.keyPressActs(click.currentTarget);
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
      tracker.down({
        x: event.clientX,
        y: event.clientY,
        target: event.target,
        at: performance.now(),
        pointerType: event.pointerType,
      });
    },
    options,
  );
  window.addEventListener('wheel', () => tracker.forget(), options);
  window.addEventListener(
    'keydown',
    (event) => {
      if (!event.isTrusted) return;
      tracker.keyDown({ key: event.key, repeat: event.repeat, target: event.target, at: performance.now() });
    },
    options,
  );
  window.addEventListener(
    'keyup',
    (event) => {
      if (event.isTrusted) tracker.keyUp({ key: event.key });
    },
    options,
  );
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
 * Whether a key press that a control handles itself (a row that opens its file on Enter) may
 * act: not when the key is auto-repeating, nor when it is the second press on the control
 * within the double-click time. Asked from the control's own key handler.
 */
export function keyActs(event: ReactKeyboardEvent<Element>): boolean {
  if (!event.nativeEvent.isTrusted) return true;
  return tracker.keyActs(event.currentTarget);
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
