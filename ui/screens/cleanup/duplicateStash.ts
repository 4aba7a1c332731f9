import { folderTrail, type CleanupSuggestion, type DuplicateGroup } from '../../core';

export const DUPLICATES_REMARK = 'Exact duplicates';

/**
 * The stash suggestion of a duplicate group: every copy but the kept one.
 * The kept copy is the file at `keepPath`, or the group's first (newest)
 * file when no file lies there.
 */
export function duplicateStashSuggestion(group: DuplicateGroup, keepPath: string | undefined): CleanupSuggestion {
  const kept = group.files.find((file) => file.path === keepPath) ?? group.files[0];
  const files = group.files.filter((file) => file.path !== kept.path);
  const n = files.length;
  return {
    id: group.id,
    kind: 'duplicates',
    action: 'stash',
    title: `Stashed ${n} ${n === 1 ? 'copy' : 'copies'} of ${kept.name}`,
    reason: `Kept ${folderTrail(kept.path, kept.source_root)}`,
    suggested_name: null,
    suggested_folder: null,
    warning: null,
    files,
  };
}
