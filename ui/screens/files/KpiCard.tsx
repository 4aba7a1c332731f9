import type { ReactNode } from 'react';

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
      <strong>{value}</strong>
      {hint != null && <span className="muted small">{hint}</span>}
    </div>
  );
}
