import { useLayoutEffect, type ReactNode } from 'react';
import { Tooltip } from '@base-ui/react/tooltip';
import { applyStoredAppearance, followStoredAppearance } from './appearance';
import { setDoubleClickTime } from './pressGuard';
import { ToastRegion } from './toast';

export interface KitProviderProps {
  theme?: string;
  mode?: string;
  /** The desktop's double-click time in milliseconds, where the window shell gives it. */
  doubleClickTime?: number | null;
  children?: ReactNode;
}

// Rendered as the provider's first child on purpose: React runs layout
// effects child-first and in sibling order, so this one runs before any
// component inside the page measures itself. Were the attributes set after
// such a measurement, the browser would already have computed the default
// colours and would animate from them instead of painting the stored theme.
function AppearanceStartup({ theme, mode }: { theme?: string; mode?: string }) {
  useLayoutEffect(() => {
    applyStoredAppearance({ theme, mode });
    return followStoredAppearance({ theme, mode });
  }, [theme, mode]);
  return null;
}

export function KitProvider({ theme, mode, doubleClickTime, children }: KitProviderProps) {
  useLayoutEffect(() => setDoubleClickTime(doubleClickTime), [doubleClickTime]);
  return (
    <>
      <AppearanceStartup theme={theme} mode={mode} />
      <Tooltip.Provider delay={400}>
        <ToastRegion>{children}</ToastRegion>
      </Tooltip.Provider>
    </>
  );
}
