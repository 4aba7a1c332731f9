import { PageIntro } from '../files/PageIntro';

// Placeholder until the page itself lands.
export function HistoryPage() {
  return <PageIntro title="History" />;
}
