import { useState } from 'react';
import { baseName, formatBytes, parentFolder, type CleanupSuggestion } from '../../core';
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

/** A path's components, "." dropped and ".." taken back, as the backend reads a target folder. */
function components(path: string): string[] {
  const out: string[] = [];
  for (const part of path.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') out.pop();
    else out.push(part);
  }
  return out;
}

/**
 * Whether moving into `folder` would leave every file where it is: each file already lies in
 * the folder the text names (a relative one is taken from each file's own folder). The backend
 * passes such files over, so the move would do nothing.
 */
export function movesIntoOwnFolders(files: CleanupSuggestion['files'], folder: string): boolean {
  const target = folder.trim();
  if (target === '' || files.length === 0) return false;
  return files.every((file) => {
    const parent = file.path.slice(0, Math.max(file.path.lastIndexOf('/'), 0));
    const wanted = components(target.startsWith('/') ? target : `${parent}/${target}`);
    const own = components(parent);
    return wanted.length === own.length && wanted.every((part, index) => part === own[index]);
  });
}

/** Whether the files lie in more than one folder, so that no one folder holds them all. */
export function inDifferentFolders(files: CleanupSuggestion['files']): boolean {
  return new Set(files.map((file) => parentFolder(file.path))).size > 1;
}

/** Unicode White_Space at either end, which the backend trims from a new name. */
const OUTER_WHITE_SPACE =
  /^[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+|[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+$/g;

/**
 * The file name a rename text gives, as the backend cleans it: each of " * / : < > ? \ | becomes
 * "-", then white space goes from both ends.
 */
export function cleanFileName(text: string): string {
  return text.replace(/["*/:<>?\\|]/g, '-').replace(OUTER_WHITE_SPACE, '');
}

/**
 * Whether renaming to `name` would leave every file as it is: each file already has the name the
 * text cleans to. The backend passes such files over, so the rename would do nothing. Only the
 * same text counts here; a name that differs in case alone may still be one the volume takes for
 * the file's own, which the backend finds out.
 */
export function renamesToOwnNames(files: CleanupSuggestion['files'], name: string): boolean {
  const wanted = cleanFileName(name);
  if (wanted === '' || files.length === 0) return false;
  return files.every((file) => file.path.slice(file.path.lastIndexOf('/') + 1) === wanted);
}

export function SuggestionCard({ suggestion, applying, onApply, onDismiss, editable = false }: SuggestionCardProps) {
  // Set once, when the card is first shown.
  const [name, setName] = useState(suggestion.suggested_name ?? '');
  const [folder, setFolder] = useState(suggestion.suggested_folder ?? '');
  const style = actionStyle(suggestion.action);
  const Icon = style.icon;
  const count = suggestion.files.length;
  const size = formatBytes(suggestion.files.reduce((sum, file) => sum + file.size_bytes, 0));
  const blocked =
    cardBlocked(suggestion.action, name, folder) ||
    (suggestion.action === 'move' && movesIntoOwnFolders(suggestion.files, folder)) ||
    (suggestion.action === 'rename' && renamesToOwnNames(suggestion.files, name));
  const busyHere = applying === suggestion;
  // Said beside the button it disables: a move with nowhere new to go, or a rule's move of
  // files from several folders, for which the rule names no folder to gather them in.
  const inPlace = suggestion.action === 'move' && movesIntoOwnFolders(suggestion.files, folder);
  const apart =
    !editable && suggestion.action === 'move' && folder.trim() === '' && inDifferentFolders(suggestion.files);
  const why = inPlace
    ? `${count === 1 ? "It's" : "They're"} already in “${baseName(parentFolder(suggestion.files[0].path))}”.`
    : apart
      ? "They're in different folders."
      : null;
  const whyId = `suggestion-why-${suggestion.id}`;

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
          aria-describedby={why !== null ? whyId : undefined}
          onClick={() => onApply(editedSuggestion(suggestion, name, folder))}
        >
          {style.label === 'Stash' ? 'Stash them' : style.label}
        </Button>
        <Button size="sm" variant="ghost" onClick={() => onDismiss(suggestion.id)}>
          Not now
        </Button>
        {why !== null && (
          <span id={whyId} className="muted small suggestion-why">
            {why}
          </span>
        )}
      </div>
    </article>
  );
}
