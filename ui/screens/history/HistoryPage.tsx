import { useEffect, useState } from 'react';
import { History, Undo2 } from 'lucide-react';
import {
  errorText,
  listOrganizationActions,
  revertOrganizationAction,
  useIndex,
  type OrganizationAction,
} from '../../core';
import { Button, Chip, EmptyState, toast } from '../../kit';
import { PageIntro } from '../files';
import { historyLine, undoneText } from './historyLine';
import './history.css';

export function HistoryPage() {
  const { refresh } = useIndex();
  const [entries, setEntries] = useState<OrganizationAction[] | null>(null);
  const [undoing, setUndoing] = useState<number | null>(null);

  useEffect(() => {
    let gone = false;
    listOrganizationActions().then(
      (list) => !gone && setEntries(list),
      () => !gone && setEntries([]),
    );
    return () => {
      gone = true;
    };
  }, []);

  const undo = async (entry: OrganizationAction) => {
    setUndoing(entry.id);
    try {
      setEntries(await revertOrganizationAction(entry.id));
      toast.add({ title: 'Undone', description: undoneText(entry.files.length), tone: 'success' });
    } catch (failure) {
      toast.add({ title: "Couldn't undo that", description: errorText(failure), tone: 'danger' });
      return;
    } finally {
      setUndoing(null);
    }
    // The files are back whatever the totals say: a failed re-read is no failed undo.
    refresh().catch((failure: unknown) => console.warn('Could not read the index again after an undo', failure));
  };

  return (
    <div className="stack page history-page">
      <PageIntro title="History">Every change Pindor made to your files, newest first. Undo any of them.</PageIntro>
      {entries !== null && entries.length === 0 && (
        <EmptyState
          icon={<History size={30} />}
          title="No changes yet"
          description="When you accept a clean-up suggestion it shows up here."
        />
      )}
      {entries !== null && entries.length > 0 && (
        <div className="stack history-list">
          {entries.map((entry) => (
            <article key={entry.id} className="card history-item">
              <div className="history-text">
                <div className="row">
                  <strong>{entry.title}</strong>
                  {entry.reverted_at != null && <Chip tone="neutral">Undone</Chip>}
                </div>
                <span className="muted small">{historyLine(entry)}</span>
                {entry.remark != null && entry.remark !== '' && <p className="muted small">{entry.remark}</p>}
              </div>
              {entry.reverted_at == null && (
                <Button
                  variant="secondary"
                  size="sm"
                  icon={<Undo2 size={15} aria-hidden="true" />}
                  loading={undoing === entry.id}
                  onClick={() => void undo(entry)}
                >
                  Undo
                </Button>
              )}
            </article>
          ))}
        </div>
      )}
    </div>
  );
}
