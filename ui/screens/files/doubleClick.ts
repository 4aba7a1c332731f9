// A double click on a row acts on that row even when its first click put
// something else under the pointer: the details sheet's backdrop, or a file
// row that replaced a folder row. After a row's click, the next press near
// the same spot within the double-click time is taken before anything else
// sees it, and its whole press (down, up, click, dblclick) is swallowed.
import type { MouseEvent as ReactMouseEvent } from 'react';
import { doubleClickTime, pointerSlop } from '../../kit';
const SWALLOWED = ['mousedown', 'pointerup', 'mouseup', 'click', 'dblclick'] as const;

let disarm: (() => void) | null = null;

/** Arms the second press after `first`, a row's own click; `action` runs on it. */
export function armDoubleClick(first: ReactMouseEvent, action: () => void): void {
  disarm?.();
  // Keyboard clicks carry no press to pair with.
  if (first.detail === 0) return;
  const { clientX, clientY } = first;
  const armedAt = Date.now();
  const swallow = (event: Event) => {
    event.preventDefault();
    event.stopImmediatePropagation();
    if (event.type === 'dblclick') finish();
    // The engine sends dblclick right after the click of the same press.
    else if (event.type === 'click') {
      clearTimeout(release);
      release = setTimeout(finish, 0);
    }
  };
  const onPress = (event: PointerEvent) => {
    // A finger's second tap lands further from the first than a mouse's second press.
    const slop = pointerSlop(event.pointerType);
    const near = Math.abs(event.clientX - clientX) <= slop && Math.abs(event.clientY - clientY) <= slop;
    window.removeEventListener('pointerdown', onPress, true);
    clearTimeout(expiry);
    if (Date.now() - armedAt > doubleClickTime() || !near || event.button !== 0) {
      disarm = null;
      return;
    }
    event.preventDefault();
    event.stopImmediatePropagation();
    for (const type of SWALLOWED) window.addEventListener(type, swallow, true);
    // Should the engine not count it a double click, stop swallowing anyway.
    release = setTimeout(finish, doubleClickTime() * 2);
    action();
  };
  let release: ReturnType<typeof setTimeout> | undefined;
  const finish = () => {
    clearTimeout(release);
    for (const type of SWALLOWED) window.removeEventListener(type, swallow, true);
    if (disarm === cancel) disarm = null;
  };
  const cancel = () => {
    window.removeEventListener('pointerdown', onPress, true);
    clearTimeout(expiry);
    finish();
  };
  const expiry = setTimeout(cancel, doubleClickTime());
  window.addEventListener('pointerdown', onPress, true);
  disarm = cancel;
}
