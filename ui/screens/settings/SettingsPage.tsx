import { PageIntro } from '../files/PageIntro';

// Placeholder until the page itself lands.
export function SettingsPage() {
  return <PageIntro title="Settings" />;
}
