import type { ReactNode } from 'react';

export interface ScanningIndicatorProps {
  title: ReactNode;
  text?: ReactNode;
}

export function ScanningIndicator({ title, text }: ScanningIndicatorProps) {
  return (
    <div className="scanning" role="status">
      <span className="scanning-lens" aria-hidden="true" />
      <div className="scanning-text">
        <strong>{title}</strong>
        {text != null && <span className="muted small">{text}</span>}
      </div>
    </div>
  );
}
