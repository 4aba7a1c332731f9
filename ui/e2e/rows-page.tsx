// File rows, a compact list, a folder row and the details sheet over a few
// sample records, for the browser tests and for looking at them by eye. Not
// part of the product. Open it with ?demo so that the file actions are
// answered (and recorded in window.pindorDemoRequests).
import '../screens/shell/layers.css';
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import type { FileRecord, FolderMatch } from '../core';
import { KitProvider } from '../kit';
import '../screens/shell/app.css';
import { FileDetailsSheet, FileList, FolderRow } from '../screens/files';

const HOME = '/Users/demo';
const now = Math.floor(Date.now() / 1000);
const DAY = 86_400;

function file(id: number, folder: string, name: string, extension: string, ageDays: number, size: number): FileRecord {
  return {
    id,
    path: `${HOME}/Documents/${folder}/${name}`,
    name,
    extension,
    size_bytes: size,
    created_at: now - (ageDays + 3) * DAY,
    modified_at: now - ageDays * DAY,
    indexed_at: now - 600,
    source_root: `${HOME}/Documents`,
  };
}

const FILES: FileRecord[] = [
  file(1, 'Clients/Hillside', 'drainage-estimate-rev-c.pdf', 'pdf', 0, 2_400_000),
  file(2, 'Clients/Hillside', 'site-plan.dwg', 'dwg', 2, 18_000_000),
  file(3, 'Notes', 'README', '', 40, 1_200),
];

const FOLDER: FolderMatch = {
  path: `${HOME}/Documents/Clients/Hillside`,
  name: 'Hillside',
  file_count: 4,
  size_bytes: 20_400_000,
  latest_modified: now,
  source_root: `${HOME}/Documents`,
};

function RowsPage() {
  const [selected, setSelected] = useState<FileRecord | null>(null);
  const [inside, setInside] = useState('');
  return (
    <main className="container stack" style={{ padding: '28px 0' }}>
      <h1>Rows</h1>
      <section className="stack" aria-label="Files">
        <FileList files={FILES} onSelect={setSelected} selectedPath={selected?.path ?? null} />
      </section>
      <section className="stack" aria-label="Compact files">
        <FileList files={FILES.slice(0, 2)} compact />
      </section>
      <section className="stack" aria-label="Folders">
        <FolderRow folder={FOLDER} onSearchInside={setInside} />
        <p id="searched-inside">{inside}</p>
      </section>
      <FileDetailsSheet file={selected} onClose={() => setSelected(null)} />
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <KitProvider theme="cobalt">
      <RowsPage />
    </KitProvider>
  </StrictMode>,
);
