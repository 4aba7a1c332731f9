import type { ComponentProps, ReactNode } from 'react';
import { classNames } from './classNames';

export type Tone = 'neutral' | 'accent' | 'success' | 'warning' | 'danger' | 'info';

export interface ChipProps extends ComponentProps<'span'> {
  tone?: Tone;
  dot?: boolean;
  variant?: 'soft' | 'outline';
}

export function Chip({ tone = 'neutral', dot, variant = 'soft', className, children, ...rest }: ChipProps) {
  return (
    <span {...rest} className={classNames('mrv-chip', className)} data-tone={tone} data-variant={variant}>
      {dot && <span className="mrv-chip-dot" aria-hidden="true" />}
      {children}
    </span>
  );
}

export interface NoticeProps extends Omit<ComponentProps<'div'>, 'title'> {
  tone?: Tone;
  icon?: ReactNode;
  title?: ReactNode;
}

// Static content on purpose: no live-region role, a notice is not an alert.
export function Notice({ tone = 'neutral', icon, title, className, children, ...rest }: NoticeProps) {
  return (
    <div {...rest} className={classNames('mrv-notice', className)} data-tone={tone}>
      {icon != null && (
        <span className="mrv-notice-icon" aria-hidden="true">
          {icon}
        </span>
      )}
      <div className="mrv-notice-body">
        {title != null && <p className="mrv-notice-title">{title}</p>}
        {children}
      </div>
    </div>
  );
}

export interface EmptyStateProps {
  icon?: ReactNode;
  title: ReactNode;
  description?: ReactNode;
  action?: ReactNode;
  className?: string;
}

export function EmptyState({ icon, title, description, action, className }: EmptyStateProps) {
  return (
    <div className={classNames('mrv-empty', className)}>
      {icon != null && (
        <div className="mrv-empty-icon" aria-hidden="true">
          {icon}
        </div>
      )}
      <p className="mrv-empty-title">{title}</p>
      {description != null && <p className="mrv-empty-description">{description}</p>}
      {action}
    </div>
  );
}
