import { useId, type ComponentProps, type ReactNode } from 'react';
import { Checkbox as BaseCheckbox } from '@base-ui/react/checkbox';
import { classNames } from './classNames';
import { CheckGlyph, MinusGlyph } from './glyphs';

export function ChoiceText({ id, label, description }: { id: string; label: ReactNode; description?: ReactNode }) {
  return (
    <span className="mrv-choice-text">
      <span id={`${id}-label`}>{label}</span>
      {description != null && description !== '' && (
        <span id={`${id}-description`} className="mrv-choice-description">
          {description}
        </span>
      )}
    </span>
  );
}

type CheckboxRootProps = ComponentProps<typeof BaseCheckbox.Root>;

export interface CheckboxProps extends Omit<CheckboxRootProps, 'className' | 'children' | 'indeterminate'> {
  label: ReactNode;
  description?: ReactNode;
  indeterminate?: boolean;
  className?: string;
}

export function Checkbox({ label, description, indeterminate = false, className, disabled, ...rest }: CheckboxProps) {
  const id = useId();
  const hasDescription = description != null && description !== '';
  return (
    // A label element, so that a press anywhere on the row toggles the box.
    <label className={classNames('mrv-choice', className)} data-disabled={disabled ? '' : undefined}>
      <BaseCheckbox.Root
        {...rest}
        disabled={disabled}
        indeterminate={indeterminate}
        className="mrv-checkbox"
        aria-labelledby={`${id}-label`}
        aria-describedby={hasDescription ? `${id}-description` : undefined}
      >
        <BaseCheckbox.Indicator className="mrv-checkbox-indicator">
          {indeterminate ? <MinusGlyph /> : <CheckGlyph />}
        </BaseCheckbox.Indicator>
      </BaseCheckbox.Root>
      <ChoiceText id={id} label={label} description={description} />
    </label>
  );
}
