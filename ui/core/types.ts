// Records as the backend writes them: keys stay snake_case.

export interface FileRecord {
  id: number;
  path: string;
  name: string;
  extension: string;
  size_bytes: number;
  created_at: number | null;
  modified_at: number | null;
  indexed_at: number;
  source_root: string;
}

export interface ScanRoot {
  id: number;
  path: string;
  added_at: number;
}

export interface IndexStatus {
  indexing: boolean;
  checked_files: number;
  current_folder: string | null;
  last_completed_at: number | null;
  errors: string[];
}

export interface SearchRequest {
  keywords?: string;
  description?: string;
  extensions?: string[];
  extension?: string;
  folder_path?: string;
  rough_time?: string;
  date_from?: number;
  date_to?: number;
  limit?: number;
}

export interface FolderMatch {
  path: string;
  name: string;
  file_count: number;
  size_bytes: number;
  latest_modified: number | null;
  source_root: string;
}

export interface DashboardStats {
  folder_count: number;
  file_count: number;
  latest_indexed_at: number | null;
  total_size_bytes: number;
}

export interface SearchInterpretation {
  keywords: string | null;
  extensions: string[];
  rough_time: string | null;
}

export interface SuggestedFolder {
  path: string;
  name: string;
}

export type CleanupAction = 'move' | 'rename' | 'stash';

export interface CleanupSuggestion {
  id: string;
  kind: string;
  action: CleanupAction;
  title: string;
  reason: string;
  suggested_name: string | null;
  suggested_folder: string | null;
  warning: string | null;
  files: FileRecord[];
}

export interface OrganizationActionFile {
  original_path: string;
  new_path: string;
}

export interface OrganizationAction {
  id: number;
  action_type: string;
  title: string;
  remark: string | null;
  created_at: number;
  reverted_at: number | null;
  files: OrganizationActionFile[];
}

export interface DuplicateGroup {
  id: string;
  size_bytes: number;
  wasted_bytes: number;
  files: FileRecord[];
}
