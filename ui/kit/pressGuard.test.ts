import { afterEach, describe, expect, it } from 'vitest';
import { ACTS_ATTRIBUTE, DOUBLE_CLICK_MS, PressTracker } from './pressGuard';

// Two acting controls, each with a label inside, and a plain element; `at` says which one
// the window shows at the pressed spot.
function fixture() {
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
  const shown = { at: first.button as Element | null };
  const tracker = new PressTracker(() => shown.at);
  const press = (target: Element, at: number, x = 100, y = 50) => {
    tracker.down({ x, y, target, at });
    tracker.up({ x, y, target, at: at + 20 });
  };
  const click = (control: Element, detail = 1, isTrusted = true) =>
    tracker.acts({ detail, isTrusted, currentTarget: control });
  return { first, second, plain, shown, tracker, press, click };
}

afterEach(() => document.body.replaceChildren());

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

  // The first press removes its card; the next card's control is under the same spot.
  const slidIn = [
    { name: 'found by the change check before the press', checked: true },
    { name: 'found only at the press', checked: false },
  ];
  it.each(slidIn)(
    'a control that slid in under the pointer takes no press within the double-click time: $name',
    ({ checked }) => {
      const { first, second, shown, tracker, press, click } = fixture();
      press(first.label, 0);
      expect(click(first.button)).toBe(true);
      shown.at = second.button;
      if (checked) tracker.changed(10);
      press(second.label, 150);
      expect(click(second.button)).toBe(false);
      // A third press, the engine counting no double click either, is still too soon.
      press(second.label, 300);
      expect(click(second.button)).toBe(false);
    },
  );

  it('a control that slid in takes a press once the double-click time has passed since it came', () => {
    const { first, second, shown, tracker, press, click } = fixture();
    press(first.label, 0);
    shown.at = second.button;
    tracker.changed(2_000);
    press(second.label, 2_000 + DOUBLE_CLICK_MS - 1);
    expect(click(second.button)).toBe(false);
    press(second.label, 2_000 + DOUBLE_CLICK_MS + 1);
    expect(click(second.button)).toBe(true);
  });

  it('a control the pointer moved to acts at once, and what changes where it was no longer counts', () => {
    const { first, second, shown, tracker, press, click } = fixture();
    press(first.label, 0);
    tracker.moved(300, 200);
    expect(tracker.watching()).toBe(false);
    shown.at = second.button;
    tracker.changed(10);
    press(second.label, 60, 300, 200);
    expect(click(second.button)).toBe(true);
  });

  it('a pointer that trembles within the slop stays on its spot', () => {
    const { first, second, shown, tracker, press, click } = fixture();
    press(first.label, 0);
    tracker.moved(103, 52);
    expect(tracker.watching()).toBe(true);
    shown.at = second.button;
    press(second.label, 150, 103, 52);
    expect(click(second.button)).toBe(false);
  });

  it('a wheel turn hands what comes under the pointer to the user', () => {
    const { first, second, tracker, press, click } = fixture();
    press(first.label, 0);
    tracker.forget();
    press(second.label, 200);
    expect(click(second.button)).toBe(true);
  });
});
