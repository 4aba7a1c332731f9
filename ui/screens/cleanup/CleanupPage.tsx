import { useEffect, useState } from 'react';
import { Sparkles, WandSparkles } from 'lucide-react';
import {
  aiCleanupSuggestions,
  BRAND,
  cleanupSuggestions,
  errorText,
  executeSuggestion,
  useIndex,
  type CleanupSuggestion,
} from '../../core';
import { Button, Dialog, EmptyState, toast } from '../../kit';
import { PageIntro } from '../files/PageIntro';
import { ScanningIndicator } from '../files/ScanningIndicator';
import { useNavigation } from '../shell/navigation';
import { DuplicatesPanel } from './DuplicatesPanel';
import { refreshAfterChange } from './refreshAfterChange';
import { SuggestionCard } from './SuggestionCard';
import './cleanup.css';

const RULE_LIMIT = 12;
const AI_LIMIT = 8;

/** The AI failure text: a refusal for too many requests reads as the busy text. */
export function aiFailureText(message: string): string {
  return message.includes('429') ? "It's busy or you've reached today's limit. Try again later." : message;
}

// A card pending confirmation keeps the record it was shown for, so that
// accepting removes exactly that card.
interface Accepted {
  shown: CleanupSuggestion;
  edited: CleanupSuggestion;
}

export function CleanupPage() {
  const { roots, refresh } = useIndex();
  const { go } = useNavigation();
  const [rules, setRules] = useState<CleanupSuggestion[] | null>(null);
  const [aiList, setAiList] = useState<CleanupSuggestion[] | null>(null);
  const [aiBusy, setAiBusy] = useState(false);
  const [applying, setApplying] = useState<CleanupSuggestion | null>(null);
  const [pending, setPending] = useState<Accepted | null>(null);

  useEffect(() => {
    let gone = false;
    cleanupSuggestions(RULE_LIMIT).then(
      (list) => !gone && setRules(list),
      () => !gone && setRules([]),
    );
    return () => {
      gone = true;
    };
  }, []);

  // Cards are removed by the record they showed, never by id: AI ids start
  // again at "ai-0" with every request, so an id can name a card of a newer list.
  const drop = (shown: CleanupSuggestion) => {
    const without = (list: CleanupSuggestion[] | null) => list && list.filter((item) => item !== shown);
    setRules(without);
    setAiList(without);
  };

  const accept = async ({ shown, edited }: Accepted, confirmed: boolean) => {
    if (edited.action === 'stash' && !confirmed) {
      setPending({ shown, edited });
      return;
    }
    setApplying(shown);
    try {
      const action = await executeSuggestion(edited, edited.reason === '' ? null : edited.reason);
      drop(shown);
      const n = action.files.length;
      toast.add({
        title: action.title,
        description:
          n === 1
            ? `${n} file changed. You can undo this in History.`
            : `${n} files changed. You can undo this in History.`,
        tone: 'success',
        action: { label: 'View history', onClick: () => go('history') },
      });
      refreshAfterChange(refresh);
    } catch (failure) {
      toast.add({ title: "That change didn't go through", description: errorText(failure), tone: 'danger' });
    } finally {
      setApplying(null);
    }
  };

  const askAi = async () => {
    setAiBusy(true);
    try {
      setAiList(await aiCleanupSuggestions(AI_LIMIT));
    } catch (failure) {
      toast.add({
        title: `${BRAND.aiName} couldn't make suggestions right now`,
        description: aiFailureText(errorText(failure)),
        tone: 'warning',
      });
    } finally {
      setAiBusy(false);
    }
  };

  const cards = (list: CleanupSuggestion[], editable: boolean) => (
    <div className="suggestion-grid">
      {list.map((suggestion) => (
        <SuggestionCard
          key={suggestion.id}
          suggestion={suggestion}
          applying={applying}
          editable={editable}
          onApply={(edited) => void accept({ shown: suggestion, edited }, false)}
          onDismiss={() => drop(suggestion)}
        />
      ))}
    </div>
  );

  if (roots.length === 0) {
    return (
      <EmptyState
        icon={<WandSparkles size={32} />}
        title="Nothing to clean up yet"
        description="Add a folder and Pindor will point out old copies, big forgotten files and messy names."
        action={<Button onClick={() => go('settings')}>Choose folders</Button>}
      />
    );
  }

  return (
    <div className="stack page cleanup-page">
      <PageIntro title="Clean up">
        Pindor finds exact duplicates, older versions and large files you haven't touched in ages. Nothing changes until
        you accept a suggestion, nothing is ever deleted, and every change can be undone.
      </PageIntro>
      <section className="stack cleanup-section">
        <h3>Duplicates</h3>
        <DuplicatesPanel />
      </section>
      <section className="stack cleanup-section">
        <h3>Older versions and forgotten files</h3>
        {rules === null ? (
          <div className="card">
            <ScanningIndicator title="Looking for clutter" />
          </div>
        ) : rules.length > 0 ? (
          cards(rules, false)
        ) : (
          <p className="muted card">Your folders look tidy. Check back after you've saved more files.</p>
        )}
      </section>
      <section className="stack cleanup-section">
        <div className="spread">
          <h3>
            <Sparkles size={17} className="accent inline-icon" aria-hidden="true" /> Suggestions from {BRAND.aiName}
          </h3>
          <Button variant="secondary" size="sm" loading={aiBusy} onClick={() => void askAi()}>
            {aiList === null ? 'Get suggestions' : 'Suggest more'}
          </Button>
        </div>
        {aiBusy ? (
          <div className="card">
            <ScanningIndicator title={`${BRAND.aiName} is reviewing your files`} />
          </div>
        ) : aiList === null ? (
          <p className="muted small">Ask for suggestions when you're ready.</p>
        ) : aiList.length > 0 ? (
          cards(aiList, true)
        ) : (
          <p className="muted card">No suggestions this time.</p>
        )}
      </section>
      <Dialog
        open={pending !== null}
        onOpenChange={(open) => {
          if (!open) setPending(null);
        }}
        title="Move these files to the stash?"
        description={`They go to the ${BRAND.stashFolderName} folder, not the trash. You can put them back from History at any time.`}
        footer={
          <>
            <Button variant="ghost" onClick={() => setPending(null)}>
              Cancel
            </Button>
            <Button
              onClick={() => {
                const confirmed = pending;
                setPending(null);
                if (confirmed) void accept(confirmed, true);
              }}
            >
              Move to stash
            </Button>
          </>
        }
      />
    </div>
  );
}
