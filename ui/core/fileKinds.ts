export interface FileKind {
  id: string;
  label: string;
  color: string;
  extensions: readonly string[];
}

export const FILE_KINDS: readonly FileKind[] = [
  {
    id: 'documents',
    label: 'Documents',
    color: '#2d64d1',
    extensions: ['doc', 'docx', 'odt', 'rtf', 'txt', 'md', 'pages'],
  },
  { id: 'pdfs', label: 'PDFs', color: '#c2362f', extensions: ['pdf'] },
  {
    id: 'spreadsheets',
    label: 'Spreadsheets',
    color: '#11813c',
    extensions: ['xls', 'xlsx', 'xlsm', 'csv', 'ods', 'numbers', 'tsv'],
  },
  { id: 'presentations', label: 'Slides', color: '#c25a14', extensions: ['ppt', 'pptx', 'odp', 'key'] },
  {
    id: 'images',
    label: 'Images',
    color: '#7150c8',
    extensions: ['jpg', 'jpeg', 'png', 'gif', 'heic', 'webp', 'svg', 'bmp', 'tif', 'tiff', 'raw', 'psd', 'ai'],
  },
  { id: 'video', label: 'Video', color: '#a3245c', extensions: ['mp4', 'mov', 'avi', 'mkv', 'webm', 'm4v'] },
  { id: 'audio', label: 'Audio', color: '#0375a3', extensions: ['mp3', 'wav', 'm4a', 'aac', 'flac', 'ogg'] },
  { id: 'archives', label: 'Archives', color: '#6b6f76', extensions: ['zip', 'rar', '7z', 'tar', 'gz', 'dmg', 'iso'] },
  {
    id: 'design',
    label: 'CAD & design',
    color: '#0e7c6f',
    extensions: ['dwg', 'dxf', 'rvt', 'skp', 'fig', 'sketch', 'xd', 'indd', 'stl', 'step', 'stp'],
  },
  {
    id: 'code',
    label: 'Code',
    color: '#38414d',
    extensions: [
      'js',
      'ts',
      'tsx',
      'jsx',
      'py',
      'rs',
      'java',
      'go',
      'rb',
      'php',
      'html',
      'css',
      'json',
      'yml',
      'yaml',
      'sql',
      'sh',
      'swift',
      'kt',
      'c',
      'cpp',
      'h',
      'cs',
    ],
  },
];

const KIND_BY_EXTENSION = new Map(FILE_KINDS.flatMap((kind) => kind.extensions.map((ext) => [ext, kind] as const)));

/** The kind of an extension, given with or without one leading dot, in any case. */
export function kindForExtension(extension: string): FileKind | undefined {
  const normalized = extension.toLowerCase();
  return KIND_BY_EXTENSION.get(normalized.startsWith('.') ? normalized.slice(1) : normalized);
}

/** The extensions of the chosen kinds, in table order whatever the order of `ids`. */
export function extensionsForKinds(ids: readonly string[]): string[] {
  return FILE_KINDS.filter((kind) => ids.includes(kind.id)).flatMap((kind) => kind.extensions);
}
