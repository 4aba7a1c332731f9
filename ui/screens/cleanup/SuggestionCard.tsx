import { useState } from 'react';
import { formatBytes, type CleanupSuggestion } from '../../core';
import { Button, Chip, guardPress, TextField } from '../../kit';
import { FileActions } from '../files/FileActions';
import { FileBadge } from '../files/FileBadge';
import { actionStyle } from './actionStyles';

const SHOWN_FILES = 4;

export interface SuggestionCardProps {
  suggestion: CleanupSuggestion;
  /** The suggestion being executed on the page, if any. */
  applying: CleanupSuggestion | null;
  /** Called with a copy of the suggestion carrying the card's name and folder texts. */
  onApply: (edited: CleanupSuggestion) => void;
  onDismiss: (id: string) => void;
  /** AI cards let the user change the new name or the target folder. */
  editable?: boolean;
}

/** What a card sends: the texts as typed, an empty one as null. */
export function editedSuggestion(suggestion: CleanupSuggestion, name: string, folder: string): CleanupSuggestion {
  return { ...suggestion, suggested_name: name === '' ? null : name, suggested_folder: folder === '' ? null : folder };
}

/** A rename needs a name and a move a folder; a stash needs nothing. */
export function cardBlocked(action: string, name: string, folder: string): boolean {
  if (action === 'rename') return name.trim() === '';
  if (action === 'move') return folder.trim() === '';
  return false;
}

export function SuggestionCard({ suggestion, applying, onApply, onDismiss, editable = false }: SuggestionCardProps) {
  // Set once, when the card is first shown.
  const [name, setName] = useState(suggestion.suggested_name ?? '');
  const [folder, setFolder] = useState(suggestion.suggested_folder ?? '');
  const style = actionStyle(suggestion.action);
  const Icon = style.icon;
  const count = suggestion.files.length;
  const size = formatBytes(suggestion.files.reduce((sum, file) => sum + file.size_bytes, 0));
  const blocked = cardBlocked(suggestion.action, name, folder);
  const busyHere = applying === suggestion;

  return (
    <article className="card suggestion">
      <div className="row">
        <Chip tone={style.tone}>
          <Icon size={15} aria-hidden="true" className="inline-icon" /> {style.label}
        </Chip>
        <span className="muted small">{count === 1 ? `${count} file · ${size}` : `${count} files · ${size}`}</span>
      </div>
      <div>
        <h4>{suggestion.title}</h4>
        <p className="muted small">{suggestion.reason}</p>
      </div>
      {editable && suggestion.action === 'rename' && (
        <TextField label="New name" value={name} onChange={(event) => setName(event.target.value)} />
      )}
      {editable && suggestion.action === 'move' && (
        <TextField label="Move to folder" value={folder} onChange={(event) => setFolder(event.target.value)} />
      )}
      <div className="suggestion-files">
        {suggestion.files.slice(0, SHOWN_FILES).map((file) => (
          <button key={file.path} type="button" title={file.path} {...guardPress(() => void FileActions.reveal(file))}>
            <FileBadge extension={file.extension} size={22} />
            <span className="ellipsis">{file.name}</span>
          </button>
        ))}
        {count > SHOWN_FILES && <p className="muted small">and {count - SHOWN_FILES} more</p>}
      </div>
      <div className="row suggestion-actions">
        <Button
          size="sm"
          loading={busyHere}
          disabled={(applying !== null && !busyHere) || blocked}
          onClick={() => onApply(editedSuggestion(suggestion, name, folder))}
        >
          {style.label === 'Stash' ? 'Stash them' : style.label}
        </Button>
        <Button size="sm" variant="ghost" onClick={() => onDismiss(suggestion.id)}>
          Not now
        </Button>
      </div>
    </article>
  );
}
