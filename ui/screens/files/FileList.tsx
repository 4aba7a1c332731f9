import type { FileRecord } from '../../core';
import { FileRow } from './FileRow';

export interface FileListProps {
  files: FileRecord[];
  onSelect?: (file: FileRecord) => void;
  selectedPath?: string | null;
  compact?: boolean;
}

export function FileList({ files, onSelect, selectedPath, compact = false }: FileListProps) {
  return (
    <div className="file-list">
      {files.map((file) => (
        <FileRow
          key={file.path}
          file={file}
          onSelect={onSelect}
          selected={selectedPath != null && file.path === selectedPath}
          compact={compact}
        />
      ))}
    </div>
  );
}
