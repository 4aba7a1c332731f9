import { Archive, FilePen, FolderInput, type LucideIcon } from 'lucide-react';
import type { Tone } from '../../kit';

export interface ActionStyle {
  label: string;
  icon: LucideIcon;
  tone: Tone;
}

/** How a suggestion card shows its action word. */
export const ACTION_STYLES: Readonly<Record<'move' | 'rename' | 'stash', ActionStyle>> = {
  move: { label: 'Move', icon: FolderInput, tone: 'info' },
  rename: { label: 'Rename', icon: FilePen, tone: 'accent' },
  stash: { label: 'Stash', icon: Archive, tone: 'warning' },
};

// An action word this interface does not know is shown as a move.
export function actionStyle(action: string): ActionStyle {
  return Object.hasOwn(ACTION_STYLES, action)
    ? ACTION_STYLES[action as keyof typeof ACTION_STYLES]
    : ACTION_STYLES.move;
}
