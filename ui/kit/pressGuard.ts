// One press, one action. A control that acts (removes its card, sends a command) can take
// its own place away: the next card's control slides in under a pointer that has not moved,
// and the second press of a double click would act on it. Every acting control of the kit
// asks `pressActs` before it acts on a click:
// - a click that the engine counts as the second (or later) of a double click does nothing;
// - a pointer click acts only when its press began on the control, and not when the press
//   came, at the spot of the previous press, within the double-click time of the control
//   under that spot changing (it slid in, the list moved, a dialog opened over it);
// - keyboard activation (a click of detail 0) and scripted clicks act at once.
import type { MouseEvent as ReactMouseEvent } from 'react';

/** The longest gap between the presses of a double click, as desktop platforms default it. */
export const DOUBLE_CLICK_MS = 500;
/** How far the pointer may move between the presses of a double click. */
export const POINTER_SLOP_PX = 6;
/** The attribute that marks an acting control. */
export const ACTS_ATTRIBUTE = 'data-acts';

/** The acting control that holds `node`, if any. */
export function actingControl(node: EventTarget | null | undefined): Element | null {
  return node instanceof Element ? node.closest(`[${ACTS_ATTRIBUTE}]`) : null;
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

// The spot of the last press and the acting control seen there.
interface Spot {
  x: number;
  y: number;
  under: Element | null;
  changedAt: number;
}

/** What the pointer did, and whether a click of an acting control may act on it. */
export class PressTracker {
  private spot: Spot | null = null;
  private press: { target: Element; stale: boolean } | null = null;

  /** `controlAt` answers the acting control at a point of the window. */
  constructor(private readonly controlAt: (x: number, y: number) => Element | null) {}

  /** A pointer went down. */
  down(sample: PointerSample): void {
    const spot = this.see(sample);
    this.press =
      sample.target instanceof Element
        ? { target: sample.target, stale: sample.at - spot.changedAt < DOUBLE_CLICK_MS }
        : null;
  }

  /** A pointer went up. */
  up(sample: PointerSample): void {
    this.see(sample);
  }

  /** The pointer moved: once it has left the spot, what changes there no longer matters. */
  moved(x: number, y: number): void {
    if (this.spot && !this.near(x, y)) this.spot = null;
  }

  /** The user moved the page (a wheel turn): whatever comes under the pointer came by their hand. */
  forget(): void {
    this.spot = null;
  }

  /** The page may have changed under the pointer; `at` is now. */
  changed(at: number): void {
    const spot = this.spot;
    if (!spot) return;
    const under = this.controlAt(spot.x, spot.y);
    if (under !== spot.under) {
      spot.under = under;
      spot.changedAt = at;
    }
  }

  /** Whether a spot is watched, that is whether `changed` has anything to do. */
  watching(): boolean {
    return this.spot !== null;
  }

  /** Whether the click may act. */
  acts(click: ClickSample): boolean {
    if (click.detail > 1) return false;
    if (click.detail === 0 || !click.isTrusted) return true;
    const press = this.press;
    return press !== null && !press.stale && click.currentTarget.contains(press.target);
  }

  private near(x: number, y: number): boolean {
    const spot = this.spot;
    return !!spot && Math.abs(x - spot.x) <= POINTER_SLOP_PX && Math.abs(y - spot.y) <= POINTER_SLOP_PX;
  }

  // The spot of this pointer event; a control other than the one seen there before means the
  // page changed under a pointer that stayed, found now rather than by `changed`.
  private see({ x, y, target, at }: PointerSample): Spot {
    const under = actingControl(target);
    if (!this.spot || !this.near(x, y)) {
      this.spot = { x, y, under, changedAt: -Infinity };
    } else if (under !== this.spot.under) {
      this.spot.under = under;
      this.spot.changedAt = at;
    }
    return this.spot;
  }
}

// The page's one tracker, fed by listeners on the window that see every pointer event
// before any control does.
const tracker = new PressTracker((x, y) => actingControl(document.elementFromPoint?.(x, y)));

function install(): void {
  if (typeof window === 'undefined' || typeof MutationObserver === 'undefined') return;
  const options = { capture: true, passive: true } as const;
  let frame = 0;
  let observing = false;
  // Changes are looked at once a frame, when the page is laid out anyway.
  const soon = () => {
    if (frame !== 0 || !tracker.watching()) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      tracker.changed(performance.now());
    });
  };
  const observer = new MutationObserver(soon);
  const follow = () => {
    if (tracker.watching() && !observing) {
      observer.observe(document, {
        childList: true,
        subtree: true,
        attributes: true,
        attributeFilter: ['class', 'style', 'hidden'],
      });
      observing = true;
    } else if (!tracker.watching() && observing) {
      observer.disconnect();
      observing = false;
    }
  };
  const sample = (event: PointerEvent): PointerSample => ({
    x: event.clientX,
    y: event.clientY,
    target: event.target,
    at: performance.now(),
  });
  const presses = {
    pointerdown: (press: PointerSample) => tracker.down(press),
    pointerup: (press: PointerSample) => tracker.up(press),
  } as const;
  for (const [type, record] of Object.entries(presses)) {
    window.addEventListener(
      type as keyof typeof presses,
      (event) => {
        if (!event.isTrusted) return;
        record(sample(event));
        follow();
      },
      options,
    );
  }
  window.addEventListener(
    'pointermove',
    (event) => {
      if (!event.isTrusted) return;
      tracker.moved(event.clientX, event.clientY);
      follow();
    },
    options,
  );
  window.addEventListener(
    'wheel',
    () => {
      tracker.forget();
      follow();
    },
    options,
  );
  // A scroll the page made moves its controls like a change of the list.
  window.addEventListener('scroll', soon, options);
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
