import { afterEach, describe, expect, it } from 'vitest';
import {
  ACTS_ATTRIBUTE,
  DOUBLE_CLICK_MS,
  doubleClickTime,
  PressTracker,
  setDoubleClickTime,
  TOUCH_SLOP_PX,
} from './pressGuard';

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
  const press = (target: Element, at: number, x = 100, y = 50, pointerType = 'mouse') =>
    tracker.down({ x, y, target, at, pointerType });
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

  // A finger lands further from its first spot than a mouse: the tolerance follows the type of
  // the pointer, on each axis. Two presses 150 ms apart, the second `dx`, `dy` px from the first.
  const taps = [
    { pointerType: 'touch', dx: 20, dy: 12, acts: false },
    { pointerType: 'touch', dx: 10, dy: 6, acts: false },
    { pointerType: 'touch', dx: TOUCH_SLOP_PX, dy: TOUCH_SLOP_PX, acts: false },
    { pointerType: 'touch', dx: TOUCH_SLOP_PX + 1, dy: 0, acts: true },
    { pointerType: 'touch', dx: 0, dy: TOUCH_SLOP_PX + 1, acts: true },
    { pointerType: 'mouse', dx: 20, dy: 12, acts: true },
    { pointerType: 'mouse', dx: 6, dy: 6, acts: false },
    { pointerType: 'mouse', dx: 7, dy: 0, acts: true },
    { pointerType: 'pen', dx: 20, dy: 12, acts: true },
    { pointerType: 'pen', dx: 5, dy: 5, acts: false },
  ] as const;
  it.each(taps)('a $pointerType press $dx,$dy px from the first, 150 ms later: acts $acts', (tap) => {
    const { first, second, press, click } = fixture(400);
    press(first.label, 5_000, 100, 50, tap.pointerType);
    press(second.label, 5_150, 100 + tap.dx, 50 + tap.dy, tap.pointerType);
    expect(click(second.button)).toBe(tap.acts);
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

// What the keyboard did, step by step, and whether each click (or a control's own key handler)
// acts. Enter presses on its way down and Space on its way up, as the engines do; a held Enter
// presses again at every auto-repeat, a held Space once when let go.
type Place = 'first' | 'second' | 'field' | 'row';
type Step =
  | { down: string; on: Place; at: number; repeat?: boolean }
  | { up: string }
  | { click: Place }
  | { ownKey: Place }
  | { pointer: Place; at: number };

const enter = (on: Place, at: number, clicked: Place = on): Step[] => [
  { down: 'Enter', on, at },
  { click: clicked },
  { up: 'Enter' },
];
const space = (on: Place, at: number): Step[] => [{ down: ' ', on, at }, { up: ' ' }, { click: on }];
/** Enter held past the first repeat, `repeats` repeats 33 ms apart. */
const heldEnter = (on: Place, at: number, repeats: number, clicked: Place = on): Step[] => [
  { down: 'Enter', on, at },
  { click: clicked },
  ...Array.from({ length: repeats }, (_, n): Step[] => [
    { down: 'Enter', on, at: at + 500 + 33 * n, repeat: true },
    { click: clicked },
  ]).flat(),
  { up: 'Enter' },
];
const heldSpace = (on: Place, at: number, repeats: number): Step[] => [
  { down: ' ', on, at },
  ...Array.from({ length: repeats }, (_, n): Step => ({ down: ' ', on, at: at + 500 + 33 * n, repeat: true })),
  { up: ' ' },
  { click: on },
];
const typed = (on: Place, at: number): Step[] => [{ down: 'a', on, at }, { up: 'a' }];
/** A row's Enter, which the row handles itself. */
const rowEnter = (at: number, repeat = false): Step[] => [
  { down: 'Enter', on: 'row', at, repeat },
  { ownKey: 'row' },
  ...(repeat ? [] : [{ up: 'Enter' }]),
];

describe('one key press, one action', () => {
  // The double-click time is 400 ms.
  const KEYS: Array<{ name: string; steps: Step[]; acts: boolean[] }> = [
    { name: 'Enter once', steps: enter('first', 0), acts: [true] },
    { name: 'Space once', steps: space('first', 0), acts: [true] },
    { name: 'Enter twice 120 ms apart', steps: [...enter('first', 0), ...enter('first', 120)], acts: [true, false] },
    { name: 'Enter twice 250 ms apart', steps: [...enter('first', 0), ...enter('first', 250)], acts: [true, false] },
    { name: 'Space twice 120 ms apart', steps: [...space('first', 0), ...space('first', 120)], acts: [true, false] },
    {
      name: 'Enter, then Space 150 ms later',
      steps: [...enter('first', 0), ...space('first', 150)],
      acts: [true, false],
    },
    {
      name: 'Enter three times 150 ms apart, each judged against the one before',
      steps: [...enter('first', 0), ...enter('first', 150), ...enter('first', 300)],
      acts: [true, false, false],
    },
    {
      name: 'Enter twice, once the double-click time has passed',
      steps: [...enter('first', 0), ...enter('first', 400)],
      acts: [true, true],
    },
    {
      name: 'Enter held 700 ms: only the first press',
      steps: heldEnter('first', 0, 6),
      acts: [true, false, false, false, false, false, false],
    },
    { name: 'Space held 700 ms: one press when let go', steps: heldSpace('first', 0, 6), acts: [true] },
    {
      name: 'Enter on one control, then on another at once',
      steps: [...enter('first', 0), ...enter('second', 100)],
      acts: [true, true],
    },
    {
      name: 'Enter, a typed key, Enter',
      steps: [...enter('first', 0), ...typed('first', 80), ...enter('first', 160)],
      acts: [true, true],
    },
    {
      name: 'Enter, a pointer press elsewhere, Enter',
      steps: [...enter('first', 0), { pointer: 'field', at: 80 }, ...enter('first', 160)],
      acts: [true, true],
    },
    {
      // Enter in a text field submits its form through the form's button.
      name: 'Enter twice in a field that submits through a button',
      steps: [...enter('field', 0, 'first'), ...enter('field', 120, 'first')],
      acts: [true, true],
    },
    {
      name: 'Enter held in a field that submits through a button',
      steps: heldEnter('field', 0, 3, 'first'),
      acts: [true, false, false, false],
    },
    {
      name: 'a click of detail 0 that no key caused (assistive technology)',
      steps: [...enter('first', 0), { click: 'first' }, { click: 'first' }],
      acts: [true, true, true],
    },
    { name: "a row's own Enter", steps: rowEnter(0), acts: [true] },
    { name: "a row's own Enter twice 120 ms apart", steps: [...rowEnter(0), ...rowEnter(120)], acts: [true, false] },
    {
      name: "a row's own Enter held",
      steps: [...rowEnter(0), ...rowEnter(500, true), ...rowEnter(533, true)],
      acts: [true, false, false],
    },
    {
      name: "a row's own Enter twice, once the double-click time has passed",
      steps: [...rowEnter(0), ...rowEnter(450)],
      acts: [true, true],
    },
  ];

  it.each(KEYS)('$name: acts $acts', ({ steps, acts }) => {
    const { first, second } = fixture(400);
    const field = document.createElement('input');
    const row = document.createElement('div');
    row.tabIndex = 0;
    document.body.append(field, row);
    const places: Record<Place, Element> = { first: first.button, second: second.button, field, row };
    const tracker = new PressTracker(() => 400);
    const outcomes: boolean[] = [];
    for (const step of steps) {
      if ('down' in step)
        tracker.keyDown({ key: step.down, repeat: step.repeat ?? false, target: places[step.on], at: 5_000 + step.at });
      else if ('up' in step) tracker.keyUp({ key: step.up });
      else if ('click' in step)
        outcomes.push(tracker.acts({ detail: 0, isTrusted: true, currentTarget: places[step.click] }));
      else if ('ownKey' in step) outcomes.push(tracker.keyActs(places[step.ownKey]));
      else tracker.down({ x: 10, y: 10, target: places[step.pointer], at: 5_000 + step.at });
    }
    expect(outcomes).toEqual(acts);
  });
});
