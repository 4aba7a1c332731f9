import { useCallback } from 'react';

/**
 * A ref for a row that scrolls sideways when it does not fit (the kind chips of a small
 * window): it marks which ends hide more (`data-more` "start", "end" or "both", absent when
 * all shows), so the styles fade only those ends, and turns a mouse wheel's up and down over
 * the row into left and right, since a plain wheel has no sideways turn.
 */
export function useSideScroll(): (element: HTMLElement | null) => (() => void) | undefined {
  return useCallback((element: HTMLElement | null) => {
    if (!element) return undefined;
    const mark = () => {
      const room = element.scrollWidth - element.clientWidth;
      const start = element.scrollLeft > 1;
      const end = room - element.scrollLeft > 1;
      const more = start && end ? 'both' : start ? 'start' : end ? 'end' : null;
      if (more) element.dataset.more = more;
      else delete element.dataset.more;
    };
    const onWheel = (event: WheelEvent) => {
      const room = element.scrollWidth - element.clientWidth;
      if (room <= 1 || Math.abs(event.deltaY) <= Math.abs(event.deltaX)) return;
      const next = Math.max(0, Math.min(room, element.scrollLeft + event.deltaY));
      if (next === element.scrollLeft) return;
      event.preventDefault();
      element.scrollLeft = next;
    };
    mark();
    element.addEventListener('scroll', mark, { passive: true });
    element.addEventListener('wheel', onWheel, { passive: false });
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(mark);
    resized?.observe(element);
    return () => {
      element.removeEventListener('scroll', mark);
      element.removeEventListener('wheel', onWheel);
      resized?.disconnect();
    };
  }, []);
}
