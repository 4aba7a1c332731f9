import { PageIntro } from '../files/PageIntro';

// Placeholder until the page itself lands.
export function HomePage() {
  return <PageIntro title="Home" />;
}
