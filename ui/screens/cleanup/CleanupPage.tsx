import { PageIntro } from '../files/PageIntro';

// Placeholder until the page itself lands.
export function CleanupPage() {
  return <PageIntro title="Clean up" />;
}
