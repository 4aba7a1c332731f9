import { describe, expect, it, vi } from 'vitest';
import { createRef } from 'react';
import { render, screen, fireEvent } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import {
  Button,
  Checkbox,
  Chip,
  classNames,
  EmptyState,
  IconButton,
  Notice,
  SegmentedControl,
  Select,
  Spinner,
  TextArea,
  TextField,
} from './index';

describe('classNames', () => {
  it.each([
    [['mrv-button', undefined], 'mrv-button'],
    [['mrv-button', '', 'wide'], 'mrv-button wide'],
    [['a', false, null, 'b'], 'a b'],
    [[], ''],
  ])('%j gives %j', (parts, expected) => {
    expect(classNames(...(parts as string[]))).toBe(expected);
  });
});

describe('Spinner', () => {
  it('with the default label is a status named Loading', () => {
    render(<Spinner />);
    const spinner = screen.getByRole('status', { name: 'Loading' });
    expect(spinner).toHaveProperty('className', 'mrv-spinner');
    expect(spinner.dataset.size).toBe('md');
  });

  it('with an empty label is hidden from assistive technology', () => {
    const { container } = render(<Spinner label="" size="lg" />);
    const spinner = container.querySelector('.mrv-spinner')!;
    expect(spinner.getAttribute('aria-hidden')).toBe('true');
    expect(spinner.hasAttribute('role')).toBe(false);
    expect(spinner.hasAttribute('aria-label')).toBe(false);
  });
});

describe('Button', () => {
  it('defaults to a primary md native button of type button', () => {
    render(<Button className="wide">Save</Button>);
    const button = screen.getByRole('button', { name: 'Save' });
    expect(button.tagName).toBe('BUTTON');
    expect(button.getAttribute('type')).toBe('button');
    expect(button.className).toBe('mrv-button wide');
    expect(button.dataset).toMatchObject({ variant: 'primary', size: 'md' });
    expect(button.hasAttribute('data-block')).toBe(false);
  });

  it('passes a submit type and the block flag', () => {
    render(
      <Button type="submit" block variant="ghost" size="sm">
        Go
      </Button>,
    );
    const button = screen.getByRole('button');
    expect(button.getAttribute('type')).toBe('submit');
    expect(button.dataset).toMatchObject({ variant: 'ghost', size: 'sm', block: '' });
  });

  it('hands its element to the caller', () => {
    const ref = createRef<HTMLButtonElement>();
    render(<Button ref={ref}>Ref</Button>);
    expect(ref.current).toBe(screen.getByRole('button'));
  });

  it('while loading keeps focus, shows a spinner instead of its icon and ignores presses and keys', async () => {
    const onClick = vi.fn();
    render(
      <Button loading icon={<svg data-testid="icon" />} onClick={onClick}>
        Saving
      </Button>,
    );
    const button = screen.getByRole('button', { name: 'Saving' });
    expect(button.getAttribute('aria-busy')).toBe('true');
    expect(button.hasAttribute('data-disabled')).toBe(true);
    expect(button.hasAttribute('disabled')).toBe(false);
    expect(screen.queryByTestId('icon')).toBeNull();
    expect(button.querySelector('.mrv-spinner[aria-hidden="true"]')).not.toBeNull();

    const user = userEvent.setup();
    await user.tab();
    expect(document.activeElement).toBe(button);
    await user.keyboard('{Enter}');
    await user.keyboard(' ');
    await user.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });

  it('when disabled is skipped by the keyboard and ignores presses', async () => {
    const onClick = vi.fn();
    render(
      <>
        <Button disabled onClick={onClick}>
          Off
        </Button>
        <Button>Next</Button>
      </>,
    );
    const user = userEvent.setup();
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Next' }));
    const off = screen.getByRole('button', { name: 'Off' });
    expect(off.hasAttribute('disabled')).toBe(true);
    expect(off.hasAttribute('data-disabled')).toBe(true);
    await user.click(off);
    expect(onClick).not.toHaveBeenCalled();
  });
});

describe('Button: one press, one action', () => {
  it('acts on a click and on keyboard activation, never on the second click of a double click', () => {
    const onClick = vi.fn();
    render(<Button onClick={onClick}>Move</Button>);
    const button = screen.getByRole('button', { name: 'Move' });
    fireEvent.click(button, { detail: 0 });
    fireEvent.click(button, { detail: 1 });
    expect(onClick).toHaveBeenCalledTimes(2);
    fireEvent.click(button, { detail: 2 });
    fireEvent.click(button, { detail: 3 });
    expect(onClick).toHaveBeenCalledTimes(2);
  });

  it('a submit button does not submit on the second click of a double click', () => {
    const onSubmit = vi.fn((event: { preventDefault: () => void }) => event.preventDefault());
    render(
      <form onSubmit={onSubmit}>
        <Button type="submit">Search</Button>
      </form>,
    );
    const button = screen.getByRole('button', { name: 'Search' });
    fireEvent.click(button, { detail: 1 });
    fireEvent.click(button, { detail: 2 });
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });
});

describe('IconButton', () => {
  it('names itself by its label, as accessible name and hover hint', () => {
    render(<IconButton label="Collapse sidebar" icon={<svg />} />);
    const button = screen.getByRole('button', { name: 'Collapse sidebar' });
    expect(button.getAttribute('title')).toBe('Collapse sidebar');
    expect(button.dataset).toMatchObject({ variant: 'ghost', iconOnly: '' });
    expect(button.textContent).toBe('');
  });

  it('lets the caller replace the kit attributes', () => {
    render(<IconButton label="Star" icon={<svg />} title="Add to favourites" variant="secondary" />);
    const button = screen.getByRole('button', { name: 'Star' });
    expect(button.getAttribute('title')).toBe('Add to favourites');
    expect(button.dataset.variant).toBe('secondary');
  });
});

describe('TextField and TextArea', () => {
  it('binds label, description and error to the input and marks it invalid', () => {
    render(<TextField label="Folder" description="Where files go" error="Pick a folder" placeholder="~/Documents" />);
    const input = screen.getByRole('textbox', { name: 'Folder' });
    expect(input.className).toBe('mrv-input');
    expect(input.getAttribute('aria-invalid')).toBe('true');
    expect(input.hasAttribute('data-invalid')).toBe(true);
    const describedBy = (input.getAttribute('aria-describedby') ?? '').split(' ');
    const description = screen.getByText('Where files go');
    const error = screen.getByText('Pick a folder');
    expect(describedBy).toEqual(expect.arrayContaining([description.id, error.id]));
    expect(error.className).toBe('mrv-field-error');
    // The error stands below the description.
    expect(description.compareDocumentPosition(error) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it.each([undefined, ''])('with error %j is valid and shows no error', (error) => {
    const { container } = render(<TextField label="Name" error={error} />);
    expect(screen.getByRole('textbox').hasAttribute('aria-invalid')).toBe(false);
    expect(container.querySelector('.mrv-field-error')).toBeNull();
    expect(container.querySelector('[data-invalid]')).toBeNull();
  });

  it('reports typed text and passes rest attributes to the input', async () => {
    const onValueChange = vi.fn();
    const ref = createRef<HTMLInputElement>();
    render(<TextField label="Name" type="date" onValueChange={onValueChange} ref={ref} autoComplete="off" />);
    expect(ref.current?.getAttribute('type')).toBe('date');
    expect(ref.current?.getAttribute('autocomplete')).toBe('off');
    fireEvent.change(ref.current!, { target: { value: '2026-12-15' } });
    expect(onValueChange).toHaveBeenCalledWith('2026-12-15');
  });

  it('renders a textarea with its rows and hands it to the caller', async () => {
    const onValueChange = vi.fn();
    const ref = createRef<HTMLTextAreaElement>();
    render(<TextArea label="Notes" onValueChange={onValueChange} ref={ref} />);
    const area = screen.getByRole('textbox', { name: 'Notes' });
    expect(ref.current).toBe(area);
    expect(area.tagName).toBe('TEXTAREA');
    expect(area.className).toBe('mrv-input mrv-textarea');
    expect(area.getAttribute('rows')).toBe('4');
    await userEvent.setup().type(area, 'hi');
    expect(onValueChange).toHaveBeenLastCalledWith('hi', expect.anything());
  });

  it('disables the control through the field', () => {
    render(<TextField label="Name" disabled />);
    expect(screen.getByRole('textbox')).toHaveProperty('disabled', true);
  });
});

const TIMES = [
  { value: 'any', label: 'Any time' },
  { value: 'last week', label: 'Past 7 days' },
  { value: 'last month', label: 'Past 30 days', disabled: true },
];

describe('Select', () => {
  it.each([
    { value: 'last week', text: 'Past 7 days', placeholder: false },
    { value: null, text: 'Choose…', placeholder: true },
    { value: '', text: 'Choose…', placeholder: true },
    { value: 'someday', text: 'someday', placeholder: false },
  ])('value $value shows "$text" before the first opening', ({ value, text, placeholder }) => {
    const { container } = render(<Select label="Time" options={TIMES} value={value} />);
    const trigger = screen.getByRole('combobox', { name: 'Time' });
    expect(trigger.className).toBe('mrv-input mrv-select-trigger');
    const shown = container.querySelector('.mrv-select-value')!;
    expect(shown.textContent).toBe(text);
    expect(shown.hasAttribute('data-placeholder')).toBe(placeholder);
    expect(container.querySelector('.mrv-select-icon svg')).not.toBeNull();
  });

  it('opens a positioned popup whose chosen option carries the check mark, and reports the new value', async () => {
    const onValueChange = vi.fn();
    render(<Select label="Time" options={TIMES} value="any" onValueChange={onValueChange} />);
    const user = userEvent.setup();
    await user.click(screen.getByRole('combobox'));
    const popup = await screen.findByRole('listbox');
    expect(popup.closest('.mrv-positioner')).not.toBeNull();
    expect(popup.className).toContain('mrv-popup mrv-select-popup');
    const options = screen.getAllByRole('option');
    expect(options.map((option) => option.textContent)).toEqual(['Any time', 'Past 7 days', 'Past 30 days']);
    expect(options.map((option) => option.querySelector('.mrv-option-check') !== null)).toEqual([true, false, false]);
    expect(options[0].hasAttribute('data-selected')).toBe(true);
    expect(options[2].hasAttribute('data-disabled')).toBe(true);
    await user.click(options[1]);
    expect(onValueChange).toHaveBeenCalledWith('last week');
  });

  it('shows its error and marks the trigger invalid', () => {
    render(<Select label="Time" options={TIMES} value={null} error="Required" />);
    expect(screen.getByRole('combobox').hasAttribute('data-invalid')).toBe(true);
    expect(screen.getByText('Required').className).toBe('mrv-field-error');
  });
});

describe('Checkbox', () => {
  it.each([
    { props: { checked: true }, ariaChecked: 'true', glyph: 'M20 6 9 17l-5-5' },
    { props: { checked: false }, ariaChecked: 'false', glyph: null },
    { props: { checked: false, indeterminate: true }, ariaChecked: 'mixed', glyph: 'M5 12h14' },
  ])('$props: aria-checked $ariaChecked', ({ props, ariaChecked, glyph }) => {
    render(<Checkbox label="Include hidden files" {...props} />);
    const box = screen.getByRole('checkbox', { name: 'Include hidden files' });
    expect(box.getAttribute('aria-checked')).toBe(ariaChecked);
    const path = box.querySelector('.mrv-checkbox-indicator path');
    expect(path?.getAttribute('d') ?? null).toBe(glyph);
  });

  it('toggles from a press on its text and reports the new state first', async () => {
    const onCheckedChange = vi.fn();
    render(
      <Checkbox label="Stash" description="Moves files aside" checked={false} onCheckedChange={onCheckedChange} />,
    );
    const box = screen.getByRole('checkbox');
    const description = screen.getByText('Moves files aside');
    expect(box.getAttribute('aria-describedby')).toBe(description.id);
    expect(description.id).toMatch(/-description$/);
    await userEvent.setup().click(screen.getByText('Stash'));
    expect(onCheckedChange).toHaveBeenCalledWith(true, expect.anything());
  });

  it('when disabled marks its row and ignores presses on its text', async () => {
    const onCheckedChange = vi.fn();
    const { container } = render(<Checkbox label="Locked" disabled onCheckedChange={onCheckedChange} />);
    expect(container.querySelector('label.mrv-choice')!.hasAttribute('data-disabled')).toBe(true);
    await userEvent.setup().click(screen.getByText('Locked'));
    expect(onCheckedChange).not.toHaveBeenCalled();
  });
});

const MODES = [
  { value: 'system', label: 'Automatic' },
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
];

describe('SegmentedControl', () => {
  it('lays out one equal column per option and names the group by its label', () => {
    render(<SegmentedControl label="Appearance" options={MODES} value="light" />);
    const group = screen.getByRole('radiogroup', { name: 'Appearance' });
    expect(group.className).toBe('mrv-segmented-list');
    expect(group.style.gridTemplateColumns).toBe('repeat(3, minmax(0, 1fr))');
    const checked = screen.getAllByRole('radio').map((radio) => radio.getAttribute('aria-checked'));
    expect(checked).toEqual(['false', 'true', 'false']);
  });

  it('with value null checks no segment', () => {
    render(<SegmentedControl label="Appearance" options={MODES} value={null} />);
    expect(screen.getAllByRole('radio').some((radio) => radio.hasAttribute('data-checked'))).toBe(false);
  });

  it('keeps a hidden label as the group name and links the description', () => {
    render(<SegmentedControl label="Mode" hideLabel description="Follows the system" options={MODES} value="dark" />);
    const label = screen.getByText('Mode');
    expect(label.className).toBe('mrv-visually-hidden');
    const group = screen.getByRole('radiogroup', { name: 'Mode' });
    expect(group.getAttribute('aria-describedby')).toBe(screen.getByText('Follows the system').id);
  });

  it.each([
    { tone: undefined, color: '' },
    { tone: 'accent', color: 'var(--mrv-accent)' },
    { tone: '2', color: 'var(--mrv-data-2)' },
    { tone: 'neutral', color: 'var(--mrv-data-neutral)' },
  ])('tone $tone colours the segment with "$color"', ({ tone, color }) => {
    render(<SegmentedControl label="Kind" options={[{ value: 'a', label: 'A', tone }]} value="a" />);
    expect(screen.getByRole('radio').style.getPropertyValue('--mrv-segment-color')).toBe(color);
  });

  it('reports the chosen value', async () => {
    const onValueChange = vi.fn();
    render(<SegmentedControl label="Appearance" options={MODES} value="system" onValueChange={onValueChange} />);
    await userEvent.setup().click(screen.getByRole('radio', { name: 'Dark' }));
    expect(onValueChange).toHaveBeenCalledWith('dark');
  });
});

describe('Chip, Notice and EmptyState', () => {
  it('a chip without a tone is neutral and soft', () => {
    render(<Chip>Draft</Chip>);
    expect(screen.getByText('Draft').dataset).toMatchObject({ tone: 'neutral', variant: 'soft' });
  });

  it('a chip with a dot starts with a hidden dot', () => {
    render(
      <Chip tone="success" variant="outline" dot>
        Live
      </Chip>,
    );
    const chip = screen.getByText('Live');
    expect(chip.dataset).toMatchObject({ tone: 'success', variant: 'outline' });
    expect(chip.firstElementChild?.className).toBe('mrv-chip-dot');
    expect(chip.firstElementChild?.getAttribute('aria-hidden')).toBe('true');
  });

  it('a notice is static content with its title before the children', () => {
    const { container } = render(
      <Notice tone="warning" title="Heads up" icon={<svg />}>
        <p>Files will move.</p>
      </Notice>,
    );
    const notice = container.firstElementChild as HTMLElement;
    expect(notice.hasAttribute('role')).toBe(false);
    expect(notice.dataset.tone).toBe('warning');
    expect(notice.querySelector('.mrv-notice-icon')!.getAttribute('aria-hidden')).toBe('true');
    expect([...notice.querySelector('.mrv-notice-body')!.children].map((child) => child.textContent)).toEqual([
      'Heads up',
      'Files will move.',
    ]);
  });

  it('an empty state shows icon, title, description and the action in order', () => {
    const { container } = render(
      <EmptyState icon={<svg />} title="No files" description="Add a folder" action={<Button>Add</Button>} />,
    );
    const parts = [...container.firstElementChild!.children].map((child) => child.className);
    expect(parts).toEqual(['mrv-empty-icon', 'mrv-empty-title', 'mrv-empty-description', 'mrv-button']);
  });
});
