import type { ReactNode } from 'react';
import { classNames } from '../../kit';

export interface SectionCardProps {
  title: ReactNode;
  action?: ReactNode;
  children?: ReactNode;
  className?: string;
}

export function SectionCard({ title, action, children, className = '' }: SectionCardProps) {
  return (
    <section className={classNames('card panel', className)}>
      <div className="spread panel-head">
        <h3>{title}</h3>
        {action}
      </div>
      {children}
    </section>
  );
}
