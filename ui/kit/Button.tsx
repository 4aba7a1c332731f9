import type { ComponentProps, ReactNode } from 'react';
import { Button as BaseButton } from '@base-ui/react/button';
import { classNames } from './classNames';
import { guardPress } from './pressGuard';

export type Size = 'sm' | 'md' | 'lg';

export interface SpinnerProps extends Omit<ComponentProps<'span'>, 'children'> {
  size?: Size;
  label?: string;
}

export function Spinner({ size = 'md', label = 'Loading', className, ...rest }: SpinnerProps) {
  // An empty label makes the spinner decorative, for use inside a control
  // that already announces itself as busy.
  const a11y = label ? { role: 'status', 'aria-label': label } : { 'aria-hidden': true as const };
  return <span {...rest} {...a11y} className={classNames('mrv-spinner', className)} data-size={size} />;
}

export type ButtonVariant = 'primary' | 'secondary' | 'ghost' | 'danger';

export interface ButtonProps extends Omit<ComponentProps<'button'>, 'className'> {
  variant?: ButtonVariant;
  size?: Size;
  loading?: boolean;
  icon?: ReactNode;
  block?: boolean;
  className?: string;
  [dataAttribute: `data-${string}`]: unknown;
}

export function Button({
  variant = 'primary',
  size = 'md',
  loading = false,
  icon,
  block,
  disabled,
  className,
  children,
  type = 'button',
  onClick,
  ...rest
}: ButtonProps) {
  return (
    <BaseButton
      {...rest}
      // Every button acts once per press, never on the second press of a double click.
      {...guardPress(onClick)}
      type={type}
      className={classNames('mrv-button', className)}
      data-variant={variant}
      data-size={size}
      data-block={block ? '' : undefined}
      aria-busy={loading ? 'true' : undefined}
      disabled={disabled || loading}
      // While loading the button keeps keyboard focus, so focus does not jump
      // away in the middle of an operation; the primitive swallows presses.
      focusableWhenDisabled={loading && !disabled}
    >
      {loading ? <Spinner size="sm" label="" /> : icon}
      {children}
    </BaseButton>
  );
}

export interface IconButtonProps extends Omit<ButtonProps, 'children' | 'icon'> {
  label: string;
  icon: ReactNode;
}

export function IconButton({ label, icon, variant = 'ghost', ...rest }: IconButtonProps) {
  return <Button variant={variant} icon={icon} aria-label={label} title={label} data-icon-only="" {...rest} />;
}
