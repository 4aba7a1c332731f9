import type { CSSProperties, ReactNode } from 'react';

export interface KpiCardProps {
  label: ReactNode;
  value: ReactNode;
  icon: ReactNode;
  hint?: ReactNode;
}

export function KpiCard({ label, value, icon, hint }: KpiCardProps) {
  return (
    <div className="card ws-kpi">
      <span className="ws-kpi-icon" aria-hidden="true">
        {icon}
      </span>
      <span className="muted small">{label}</span>
      <strong
        title={typeof value === 'string' ? value : undefined}
        // Its length in characters lets a long value take a smaller size to stay on one line.
        style={
          typeof value === 'string' || typeof value === 'number'
            ? ({ '--kpi-chars': String(value).length } as CSSProperties)
            : undefined
        }
      >
        {value}
      </strong>
      {hint != null && <span className="muted small">{hint}</span>}
    </div>
  );
}
