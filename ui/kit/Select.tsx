import type { ReactNode } from 'react';
import { Select as BaseSelect } from '@base-ui/react/select';
import { Field } from './Field';
import { CheckGlyph, ChevronDownGlyph } from './glyphs';

export interface SelectOption {
  value: string;
  label: string;
  disabled?: boolean;
}

export interface SelectProps {
  label?: ReactNode;
  options: SelectOption[];
  value?: string | null;
  defaultValue?: string | null;
  onValueChange?: (value: string) => void;
  placeholder?: string;
  description?: ReactNode;
  error?: ReactNode;
  disabled?: boolean;
  required?: boolean;
  name?: string;
  className?: string;
}

// The empty text means "nothing chosen", like null.
function chosen(value: string | null | undefined): string | null | undefined {
  return value === '' ? null : value;
}

export function Select({
  label,
  options,
  value,
  defaultValue,
  onValueChange,
  placeholder = 'Choose…',
  description,
  error,
  disabled,
  required,
  name,
  className,
}: SelectProps) {
  const items = options.map((option) => ({ value: option.value, label: option.label }));
  const controlled = value !== undefined;
  return (
    <Field label={label} description={description} error={error} className={className} disabled={disabled} name={name}>
      <BaseSelect.Root<string>
        items={items}
        {...(controlled ? { value: chosen(value) ?? null } : { defaultValue: chosen(defaultValue) ?? null })}
        onValueChange={(next) => {
          if (next != null) onValueChange?.(next);
        }}
        disabled={disabled}
        required={required}
        name={name}
      >
        <BaseSelect.Trigger className="mrv-input mrv-select-trigger">
          <BaseSelect.Value className="mrv-select-value">
            {(current: string | null) => {
              if (current == null || current === '') return placeholder;
              // A value that matches no option is shown as it is.
              return options.find((option) => option.value === current)?.label ?? current;
            }}
          </BaseSelect.Value>
          <BaseSelect.Icon className="mrv-select-icon">
            <ChevronDownGlyph />
          </BaseSelect.Icon>
        </BaseSelect.Trigger>
        <BaseSelect.Portal>
          <BaseSelect.Positioner className="mrv-positioner" sideOffset={6} alignItemWithTrigger={false}>
            <BaseSelect.Popup className="mrv-popup mrv-select-popup">
              {options.map((option) => (
                <BaseSelect.Item
                  key={option.value}
                  value={option.value}
                  disabled={option.disabled}
                  className="mrv-option"
                >
                  <BaseSelect.ItemText>{option.label}</BaseSelect.ItemText>
                  <BaseSelect.ItemIndicator className="mrv-option-check">
                    <CheckGlyph />
                  </BaseSelect.ItemIndicator>
                </BaseSelect.Item>
              ))}
            </BaseSelect.Popup>
          </BaseSelect.Positioner>
        </BaseSelect.Portal>
      </BaseSelect.Root>
    </Field>
  );
}
