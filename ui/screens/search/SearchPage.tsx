import { PageIntro } from '../files/PageIntro';
import type { SearchIntent } from '../shell/navigation';

export interface SearchPageProps {
  /** The criteria last handed over by the shell; each new nonce is a new search. */
  intent?: SearchIntent;
}

// Placeholder until the page itself lands.
export function SearchPage({ intent }: SearchPageProps) {
  return (
    <PageIntro title="Search">
      {intent?.query ? `Looking for “${intent.query}”` : undefined}
    </PageIntro>
  );
}
