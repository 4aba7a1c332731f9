import { useRef, useState } from 'react';
import { Copy, FolderSearch } from 'lucide-react';
import {
  BRAND,
  errorText,
  executeSuggestion,
  findDuplicates,
  folderTrail,
  formatBytes,
  formatRelativeDay,
  useIndex,
  type DuplicateGroup,
} from '../../core';
import { Button, classNames, Dialog, EmptyState, guardPress, toast } from '../../kit';
import { FileActions } from '../files/FileActions';
import { FileBadge } from '../files/FileBadge';
import { ScanningIndicator } from '../files/ScanningIndicator';
import { useNavigation } from '../shell/navigation';
import { duplicateStashSuggestion, DUPLICATES_REMARK } from './duplicateStash';
import { refreshAfterChange } from './refreshAfterChange';

const GROUP_LIMIT = 60;

type KeepChoices = Record<string, string>;

function newestCopies(groups: DuplicateGroup[]): KeepChoices {
  return Object.fromEntries(groups.map((group) => [group.id, group.files[0]?.path ?? '']));
}

const wasted = (groups: DuplicateGroup[]) => groups.reduce((sum, group) => sum + group.wasted_bytes, 0);

export function DuplicatesPanel() {
  const { refresh } = useIndex();
  const { go } = useNavigation();
  const [groups, setGroups] = useState<DuplicateGroup[] | null>(null);
  const [checking, setChecking] = useState(false);
  const [keep, setKeep] = useState<KeepChoices>({});
  const [busy, setBusy] = useState<string | null>(null);
  const [confirmOpen, setConfirmOpen] = useState(false);
  // The keep choices as the last render showed them, for a stash that starts
  // from an event handler.
  const keepNow = useRef(keep);
  keepNow.current = keep;

  const check = async () => {
    setChecking(true);
    try {
      const found = await findDuplicates(GROUP_LIMIT);
      setGroups(found);
      setKeep(newestCopies(found));
    } catch (failure) {
      toast.add({ title: "Couldn't check for duplicates", description: errorText(failure), tone: 'danger' });
    } finally {
      setChecking(false);
    }
  };

  const stash = async (given: DuplicateGroup[]) => {
    // Each group's suggestion is made now, from the choices on screen: a
    // check that ends during the run resets the radios, never what this run keeps.
    const work = given.map((group) => ({
      group,
      suggestion: duplicateStashSuggestion(group, keepNow.current[group.id]),
    }));
    setBusy(given.length === 1 ? given[0].id : 'all');
    let succeeded = 0;
    let freed = 0;
    for (const { group, suggestion } of work) {
      try {
        await executeSuggestion(suggestion, DUPLICATES_REMARK);
      } catch (failure) {
        const name = group.files[0]?.name ?? '';
        toast.add({ title: `Couldn't stash copies of ${name}`, description: errorText(failure), tone: 'danger' });
        continue;
      }
      succeeded += 1;
      freed += group.wasted_bytes;
      setGroups((current) => current && current.filter((listed) => listed !== group));
    }
    setBusy(null);
    if (succeeded > 0) {
      toast.add({
        title: `Freed ${formatBytes(freed)}`,
        description: `Copies moved to the ${BRAND.stashFolderName}. Undo any time in History.`,
        tone: 'success',
        action: { label: 'History', onClick: () => go('history') },
      });
      refreshAfterChange(refresh);
    }
  };

  if (checking) {
    return (
      <div className="card">
        <ScanningIndicator
          title="Comparing files"
          text="Checking files of the same size, on this computer. Big folders take a minute."
        />
      </div>
    );
  }
  if (groups === null) {
    return (
      <div className="card row dup-intro">
        <span className="ws-kpi-icon static" aria-hidden="true">
          <Copy size={18} />
        </span>
        <p className="muted dup-intro-text">
          Find exact copies: the same photo saved twice, a download you grabbed three times. Pindor compares the files
          on this computer and keeps the copy you choose.
        </p>
        <Button onClick={() => void check()}>Find duplicates</Button>
      </div>
    );
  }
  if (groups.length === 0) {
    return (
      <EmptyState
        icon={<Copy size={28} />}
        title="No duplicates"
        description="Every file in your folders is one of a kind."
        action={
          <Button variant="secondary" onClick={() => void check()}>
            Check again
          </Button>
        }
      />
    );
  }

  const total = formatBytes(wasted(groups));
  const n = groups.length;
  return (
    <div className="stack dup-list">
      <div className="card spread">
        <div className="stack dup-summary">
          <strong className="dup-total">{total} in duplicates</strong>
          <span className="muted small">
            {n === 1
              ? `${n} file has exact copies. The newest copy is kept unless you pick another.`
              : `${n} files have exact copies. The newest copy is kept unless you pick another.`}
          </span>
        </div>
        <div className="row">
          <Button variant="ghost" size="sm" onClick={() => void check()}>
            Check again
          </Button>
          <Button loading={busy === 'all'} disabled={busy !== null} onClick={() => setConfirmOpen(true)}>
            Stash all copies
          </Button>
        </div>
      </div>
      {groups.map((group) => (
        <DuplicateGroupCard
          key={group.id}
          group={group}
          keepPath={keep[group.id]}
          busy={busy}
          onKeep={(path) => setKeep((current) => ({ ...current, [group.id]: path }))}
          onStash={() => void stash([group])}
        />
      ))}
      <Dialog
        open={confirmOpen}
        onOpenChange={setConfirmOpen}
        title={`Stash ${total} of copies?`}
        description={`One copy of each file stays where it is. The others move to the ${BRAND.stashFolderName}, and you can put them back from History.`}
        footer={
          <>
            <Button variant="ghost" onClick={() => setConfirmOpen(false)}>
              Cancel
            </Button>
            <Button
              onClick={() => {
                // The button stays under the pointer while the dialog fades
                // out: only the press that closes the dialog stashes.
                if (!confirmOpen) return;
                setConfirmOpen(false);
                void stash(groups);
              }}
            >
              Stash copies
            </Button>
          </>
        }
      />
    </div>
  );
}

interface DuplicateGroupCardProps {
  group: DuplicateGroup;
  keepPath: string | undefined;
  busy: string | null;
  onKeep: (path: string) => void;
  onStash: () => void;
}

function DuplicateGroupCard({ group, keepPath, busy, onKeep, onStash }: DuplicateGroupCardProps) {
  const first = group.files[0];
  const count = group.files.length;
  const keptPath = group.files.some((file) => file.path === keepPath) ? keepPath : first.path;
  return (
    <article className="card dup-group">
      <div className="spread">
        <div className="row dup-head">
          <FileBadge extension={first.extension} size={36} />
          <div className="file-row-text">
            <strong>{first.name}</strong>
            <span className="muted small">
              {count} copies · {formatBytes(group.size_bytes)} each · frees {formatBytes(group.wasted_bytes)}
            </span>
          </div>
        </div>
        <Button variant="secondary" size="sm" loading={busy === group.id} disabled={busy !== null} onClick={onStash}>
          Keep one, stash {count - 1}
        </Button>
      </div>
      <div className="dup-files" role="radiogroup" aria-label={`Which copy of ${first.name} to keep`}>
        {group.files.map((file) => {
          const kept = file.path === keptPath;
          return (
            <label key={file.path} className={classNames('dup-file', kept && 'kept')}>
              <input type="radio" name={group.id} checked={file.path === keepPath} onChange={() => onKeep(file.path)} />
              <span className="file-row-text">
                <span className="ellipsis" title={file.path}>
                  {folderTrail(file.path, file.source_root)}
                </span>
                <span className="muted small">{formatRelativeDay(file.modified_at ?? file.created_at)}</span>
              </span>
              <span className="small dup-tag">{kept ? 'Keep' : 'Stash'}</span>
              <button
                type="button"
                className="icon-link"
                title="Show in folder"
                aria-label="Show in folder"
                {...guardPress((event) => {
                  // Inside the label: the press must not pick this copy.
                  event.preventDefault();
                  void FileActions.reveal(file);
                })}
              >
                <FolderSearch size={16} aria-hidden="true" />
              </button>
            </label>
          );
        })}
      </div>
    </article>
  );
}
