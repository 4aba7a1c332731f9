import { PageIntro } from '../files/PageIntro';

// Placeholder until the first-run flow itself lands.
export function WelcomeFlow() {
  return (
    <main className="container welcome-placeholder">
      <PageIntro title="Welcome to Pindor" />
    </main>
  );
}
