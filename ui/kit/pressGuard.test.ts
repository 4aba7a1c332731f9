import { afterEach, describe, expect, it } from 'vitest';
import { ACTS_ATTRIBUTE, DOUBLE_CLICK_MS, doubleClickTime, PressTracker, setDoubleClickTime } from './pressGuard';

// Two acting controls, each with a label inside, and a plain element.
function fixture(limit = 400) {
  const control = (name: string) => {
    const button = document.createElement('button');
    button.setAttribute(ACTS_ATTRIBUTE, '');
    const label = document.createElement('span');
    label.textContent = name;
    button.append(label);
    document.body.append(button);
    return { button, label };
  };
  const first = control('first');
  const second = control('second');
  const plain = document.createElement('div');
  document.body.append(plain);
  const tracker = new PressTracker(() => limit);
  const press = (target: Element, at: number, x = 100, y = 50) => tracker.down({ x, y, target, at });
  const click = (control: Element, detail = 1, isTrusted = true) =>
    tracker.acts({ detail, isTrusted, currentTarget: control });
  return { first, second, plain, tracker, press, click };
}

afterEach(() => {
  document.body.replaceChildren();
  setDoubleClickTime(undefined);
});

describe('one press, one action', () => {
  it('a click that is the second of a double click never acts', () => {
    const { first, press, click } = fixture();
    press(first.label, 0);
    expect(click(first.button, 1)).toBe(true);
    press(first.label, 80);
    expect(click(first.button, 2)).toBe(false);
    expect(click(first.button, 3)).toBe(false);
  });

  it('keyboard activation and scripted clicks act at once, with no press before them', () => {
    const { first, second, click } = fixture();
    expect(click(first.button, 0)).toBe(true);
    expect(click(second.button, 0)).toBe(true);
    expect(click(second.button, 1, false)).toBe(true);
  });

  it('a pointer click acts only when its press began on the control', () => {
    const { first, second, plain, press, click } = fixture();
    press(first.label, 0);
    expect(click(second.button)).toBe(false);
    press(plain, 1_000, 400, 300);
    expect(click(first.button)).toBe(false);
  });

  // The first press lands on `before` (its card goes, a dialog closes, a list is drawn), then
  // a press on the second control comes `gap` ms later at `moved` px from the first one's spot;
  // the double-click time is 400 ms.
  const seconds = [
    {
      name: 'the second press of a double click across two controls',
      before: 'first',
      gap: 150,
      moved: 0,
      acts: false,
    },
    { name: 'within the slop of the first spot', before: 'first', gap: 150, moved: 5, acts: false },
    { name: 'a press just inside the double-click time', before: 'first', gap: 399, moved: 0, acts: false },
    { name: 'after a press on no control (a backdrop)', before: 'plain', gap: 150, moved: 0, acts: false },
    { name: 'a press once the double-click time has passed', before: 'first', gap: 400, moved: 0, acts: true },
    { name: 'a press a second later', before: 'first', gap: 1_000, moved: 0, acts: true },
    { name: 'a press elsewhere', before: 'first', gap: 150, moved: 40, acts: true },
    {
      name: 'a second press on the same control, not counted by the engine',
      before: 'second',
      gap: 150,
      moved: 0,
      acts: false,
    },
  ] as const;
  it.each(seconds)('$name: acts $acts', ({ before, gap, moved, acts }) => {
    const fix = fixture(400);
    const start = { first: fix.first.label, second: fix.second.label, plain: fix.plain }[before];
    fix.press(start, 5_000);
    fix.press(fix.second.label, 5_000 + gap, 100 + moved, 50);
    expect(fix.click(fix.second.button)).toBe(acts);
  });

  it('a press that follows a refused one is judged against it, not against the first', () => {
    const { first, second, press, click } = fixture();
    press(first.label, 0);
    press(second.label, 350);
    expect(click(second.button)).toBe(false);
    press(second.label, 700);
    expect(click(second.button)).toBe(false);
    press(second.label, 1_200);
    expect(click(second.button)).toBe(true);
  });

  it('a wheel turn hands what comes under the pointer to the user', () => {
    const { first, second, tracker, press, click } = fixture();
    press(first.label, 0);
    tracker.forget();
    press(second.label, 200);
    expect(click(second.button)).toBe(true);
  });

  it('the double-click time is the desktop one when the shell gives it, else the browser default', () => {
    expect(doubleClickTime()).toBe(DOUBLE_CLICK_MS);
    setDoubleClickTime(400);
    expect(doubleClickTime()).toBe(400);
    for (const wrong of [0, -5, Number.NaN, null, undefined]) {
      setDoubleClickTime(wrong);
      expect(doubleClickTime()).toBe(DOUBLE_CLICK_MS);
    }
  });

  it('the page tracker takes the time set for the window', () => {
    const { first, second } = fixture();
    setDoubleClickTime(250);
    const tracker = new PressTracker();
    tracker.down({ x: 10, y: 10, target: first.label, at: 0 });
    tracker.down({ x: 10, y: 10, target: second.label, at: 300 });
    expect(tracker.acts({ detail: 1, isTrusted: true, currentTarget: second.button })).toBe(true);
  });
});
