import { BRAND, useIndex, usePrefs } from '../../core';
import { Spinner } from '../../kit';
import { WelcomeFlow } from '../welcome/WelcomeFlow';
import { MainShell } from './MainShell';

/** The gate of the main window: start-up spinner, first-run flow or the shell. */
export function MainApp() {
  const { ready, roots } = useIndex();
  const { onboarded } = usePrefs();
  if (!ready) {
    return (
      <div className="boot">
        <Spinner size="lg" label={`Opening ${BRAND.name}`} />
      </div>
    );
  }
  if (!onboarded && roots.length === 0) return <WelcomeFlow />;
  return <MainShell />;
}
