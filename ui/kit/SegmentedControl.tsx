import { useId, type CSSProperties, type ComponentProps, type ReactNode } from 'react';
import { Radio } from '@base-ui/react/radio';
import { RadioGroup } from '@base-ui/react/radio-group';
import { classNames } from './classNames';

export interface SegmentOption {
  value: string;
  label: ReactNode;
  disabled?: boolean;
  /** "accent" for the theme accent, else a data colour ("1".."4", "neutral"). */
  tone?: string;
}

type GroupRest = Omit<
  ComponentProps<typeof RadioGroup>,
  'className' | 'value' | 'onValueChange' | 'children' | 'defaultValue'
>;

export interface SegmentedControlProps extends GroupRest {
  label: ReactNode;
  hideLabel?: boolean;
  description?: ReactNode;
  options: SegmentOption[];
  value: string | null;
  onValueChange?: (value: string) => void;
  className?: string;
}

function segmentColor(tone: string | undefined): CSSProperties | undefined {
  if (!tone) return undefined;
  const color = tone === 'accent' ? 'var(--mrv-accent)' : `var(--mrv-data-${tone})`;
  return { '--mrv-segment-color': color } as CSSProperties;
}

export function SegmentedControl({
  label,
  hideLabel,
  description,
  options,
  value,
  onValueChange,
  className,
  ...rest
}: SegmentedControlProps) {
  const id = useId();
  const hasDescription = description != null && description !== '';
  return (
    <div className={classNames('mrv-segmented', className)}>
      <span id={`${id}-label`} className={hideLabel ? 'mrv-visually-hidden' : 'mrv-field-label'}>
        {label}
      </span>
      {hasDescription && (
        <p id={`${id}-description`} className="mrv-field-description">
          {description}
        </p>
      )}
      <RadioGroup
        {...rest}
        className="mrv-segmented-list"
        aria-labelledby={`${id}-label`}
        aria-describedby={hasDescription ? `${id}-description` : undefined}
        value={value ?? ''}
        onValueChange={(next) => onValueChange?.(String(next))}
        style={{ gridTemplateColumns: `repeat(${options.length}, minmax(0, 1fr))` }}
      >
        {options.map((option) => (
          <Radio.Root
            key={option.value}
            value={option.value}
            disabled={option.disabled}
            className="mrv-segment"
            style={segmentColor(option.tone)}
          >
            {option.label}
          </Radio.Root>
        ))}
      </RadioGroup>
    </div>
  );
}
