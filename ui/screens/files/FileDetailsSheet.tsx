import type { CSSProperties } from 'react';
import { Copy, ExternalLink, FolderSearch } from 'lucide-react';
import { baseName, formatBytes, formatDateTime, kindForExtension, parentFolder, type FileRecord } from '../../core';
import { Button, Sheet } from '../../kit';
import { FavoriteButton } from './FavoriteButton';
import { FileActions } from './FileActions';
import { FileBadge } from './FileBadge';

export interface FileDetailsSheetProps {
  file: FileRecord | null | undefined;
  onClose: () => void;
}

/** "PDFs" reads "PDF", "Slides" "Slide"; a file of no kind is a "File". */
function kindLine(extension: string): string {
  const label = kindForExtension(extension)?.label;
  return label ? label.replace(/s$/, '') : 'File';
}

export function FileDetailsSheet({ file, onClose }: FileDetailsSheetProps) {
  if (!file) return null;
  const folder = parentFolder(file.path);
  return (
    <Sheet
      open
      side="right"
      className="file-sheet"
      title={file.name}
      description={kindLine(file.extension)}
      onOpenChange={(open) => {
        if (!open) onClose();
      }}
    >
      <div className="stack" style={{ '--gap': '20px' } as CSSProperties}>
        <div className="file-sheet-hero">
          <FileBadge extension={file.extension} size={72} />
        </div>
        <div className="row">
          <Button icon={<ExternalLink size={16} aria-hidden="true" />} onClick={() => void FileActions.open(file)}>
            Open
          </Button>
          <Button
            variant="secondary"
            icon={<FolderSearch size={16} aria-hidden="true" />}
            onClick={() => void FileActions.reveal(file)}
          >
            Show in folder
          </Button>
        </div>
        <dl className="ws-dl">
          <dt>Folder</dt>
          <dd title={folder}>{baseName(folder)}</dd>
          <dt>Modified</dt>
          <dd>{formatDateTime(file.modified_at)}</dd>
          <dt>Created</dt>
          <dd>{formatDateTime(file.created_at)}</dd>
          <dt>Size</dt>
          <dd>{formatBytes(file.size_bytes)}</dd>
          <dt>Type</dt>
          <dd>.{file.extension === '' ? 'none' : file.extension}</dd>
          <dt>Path</dt>
          <dd className="mono path-text">{file.path}</dd>
        </dl>
        <div className="row">
          <Button
            variant="ghost"
            size="sm"
            icon={<Copy size={15} aria-hidden="true" />}
            onClick={() => void FileActions.copyPath(file)}
          >
            Copy path
          </Button>
          <FavoriteButton path={file.path} look="text" />
        </div>
      </div>
    </Sheet>
  );
}
