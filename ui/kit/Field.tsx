import type { ComponentProps, ReactNode } from 'react';
import { Field as BaseField } from '@base-ui/react/field';
import { classNames } from './classNames';

export interface FieldProps {
  label?: ReactNode;
  description?: ReactNode;
  error?: ReactNode;
  className?: string;
  children?: ReactNode;
  disabled?: boolean;
  name?: string;
}

export function Field({ label, description, error, className, children, disabled, name }: FieldProps) {
  // The kit validates nothing: a given error is shown at once and marks the
  // field invalid; an empty one means valid.
  const invalid = error != null && error !== '' && error !== false;
  return (
    <BaseField.Root className={classNames('mrv-field', className)} invalid={invalid} disabled={disabled} name={name}>
      {label != null && <BaseField.Label className="mrv-field-label">{label}</BaseField.Label>}
      {children}
      {description != null && description !== '' && (
        <BaseField.Description className="mrv-field-description">{description}</BaseField.Description>
      )}
      {invalid && (
        <BaseField.Error className="mrv-field-error" match>
          {error}
        </BaseField.Error>
      )}
    </BaseField.Root>
  );
}

type InputRest = Omit<ComponentProps<'input'>, 'className' | 'disabled' | 'name' | 'children'>;

export interface TextFieldProps extends Omit<FieldProps, 'children'>, InputRest {
  onValueChange?: (value: string) => void;
}

export function TextField({
  label,
  description,
  error,
  className,
  disabled,
  name,
  onValueChange,
  ...rest
}: TextFieldProps) {
  return (
    <Field label={label} description={description} error={error} className={className} disabled={disabled} name={name}>
      <BaseField.Control
        {...(rest as ComponentProps<typeof BaseField.Control>)}
        className="mrv-input"
        onValueChange={onValueChange ? (value) => onValueChange(String(value)) : undefined}
      />
    </Field>
  );
}

type TextAreaRest = Omit<ComponentProps<'textarea'>, 'className' | 'disabled' | 'name' | 'children'>;

export interface TextAreaProps extends Omit<FieldProps, 'children'>, TextAreaRest {
  onValueChange?: (value: string) => void;
  rows?: number;
}

export function TextArea({
  label,
  description,
  error,
  className,
  disabled,
  name,
  onValueChange,
  rows = 4,
  ref,
  ...rest
}: TextAreaProps) {
  return (
    <Field label={label} description={description} error={error} className={className} disabled={disabled} name={name}>
      <BaseField.Control
        {...(rest as ComponentProps<typeof BaseField.Control>)}
        render={<textarea rows={rows} ref={ref} />}
        className="mrv-input mrv-textarea"
        onValueChange={onValueChange}
      />
    </Field>
  );
}
