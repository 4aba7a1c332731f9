import type { ReactNode } from 'react';

export interface PageIntroProps {
  title: ReactNode;
  /** The lead text. */
  children?: ReactNode;
  actions?: ReactNode;
}

export function PageIntro({ title, children, actions }: PageIntroProps) {
  return (
    <div className="page-intro spread">
      <div className="stack">
        <h2 className="page-title">{title}</h2>
        {children != null && children !== '' && <p className="muted">{children}</p>}
      </div>
      {actions != null && <div className="row">{actions}</div>}
    </div>
  );
}
