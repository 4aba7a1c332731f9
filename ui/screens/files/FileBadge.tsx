import { kindForExtension } from '../../core';

const NO_KIND_COLOR = '#6b6f76';

export interface FileBadgeProps {
  extension: string;
  /** Pixels; the badge is square. */
  size?: number;
}

/** The kind-coloured square with the extension in it. */
export function FileBadge({ extension, size = 40 }: FileBadgeProps) {
  const text = extension === '' ? 'FILE' : extension.slice(0, 4).toUpperCase();
  const fontSize = size * (text.length === 4 ? 0.24 : 0.28);
  return (
    <span
      className="file-badge"
      aria-hidden="true"
      style={{
        width: size,
        height: size,
        fontSize,
        background: kindForExtension(extension)?.color ?? NO_KIND_COLOR,
      }}
    >
      {text}
    </span>
  );
}
