import { useEffect, useState } from 'react';
import { Check, FolderPlus, Moon, Sun } from 'lucide-react';
import {
  addScanRoot,
  BRAND,
  errorText,
  Logo,
  LogoMark,
  suggestedFolders,
  updatePrefs,
  useIndex,
  usableSuggestions,
  type SuggestedFolder,
} from '../../core';
import { Button, Checkbox, toast, useTheme } from '../../kit';
import { FileBadge } from '../files/FileBadge';
import { chooseAndAddFolder } from '../settings/chooseAndAddFolder';
import './welcome.css';

const PREVIEW = [
  { extension: 'xlsx', name: 'budget-2027-final.xlsx', line: 'Documents / Finance · Today, 9:12 AM' },
  { extension: 'pdf', name: 'lease-signed.pdf', line: 'Downloads · Yesterday' },
  { extension: 'docx', name: 'project-brief-v3.docx', line: 'Desktop / Clients · Tuesday' },
];

const PROMISES = [
  'Works offline. Your file index stays on this computer.',
  "Never uploads your files or what's inside them.",
  'Every clean-up can be undone. Nothing is deleted.',
];

/** Every suggestion but the pictures folder starts ticked. */
export function preselected(suggestions: SuggestedFolder[]): string[] {
  return suggestions.filter((folder) => folder.name !== 'Pictures').map((folder) => folder.path);
}

export function startLabel(count: number): string {
  if (count === 0) return 'Choose at least one folder';
  return count === 1 ? `Start with ${count} folder` : `Start with ${count} folders`;
}

function prefersDark(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches;
}

export function WelcomeFlow() {
  const { setRoots, refresh } = useIndex();
  const { mode, setMode } = useTheme();
  const [suggestions, setSuggestions] = useState<SuggestedFolder[]>([]);
  const [selected, setSelected] = useState<string[]>([]);
  const [starting, setStarting] = useState(false);
  const dark = mode === 'dark' || (mode === 'system' && prefersDark());
  const count = selected.length;

  useEffect(() => {
    let gone = false;
    suggestedFolders().then(
      (reply) => {
        if (gone) return;
        const list = usableSuggestions(reply);
        setSuggestions(list);
        setSelected(preselected(list));
      },
      () => {},
    );
    return () => {
      gone = true;
    };
  }, []);

  const tick = (path: string, on: boolean) =>
    setSelected((current) =>
      on ? [...current.filter((item) => item !== path), path] : current.filter((item) => item !== path),
    );

  const addAnother = async () => {
    try {
      const list = await chooseAndAddFolder();
      if (list) setRoots(list);
    } catch (failure) {
      toast.add({ title: "Couldn't add that folder", description: errorText(failure), tone: 'danger' });
    }
  };

  // The shell takes over once the first folder reaches the roots; the rest of
  // this runs on after the flow has gone.
  const start = async () => {
    setStarting(true);
    try {
      for (const path of selected) setRoots(await addScanRoot(path));
      await refresh();
      updatePrefs({ onboarded: true });
    } catch (failure) {
      toast.add({ title: "Setup didn't finish", description: errorText(failure), tone: 'danger' });
      setStarting(false);
    }
  };

  return (
    <div className="welcome">
      <header className="bar">
        <div className="bar-inner container">
          <Logo size={28} />
          <Button
            className="welcome-mode"
            variant="ghost"
            size="sm"
            aria-label={dark ? 'Light mode' : 'Dark mode'}
            icon={dark ? <Sun size={18} /> : <Moon size={18} />}
            onClick={() => setMode(dark ? 'light' : 'dark', { persist: true })}
          />
        </div>
      </header>
      <main className="container welcome-grid">
        <div className="stack welcome-copy">
          <p className="eyebrow">Your files, found</p>
          <h1 className="headline">Find any file in seconds, even when you've forgotten its name.</h1>
          <p className="lede">
            Pindor indexes the folders you choose, so you can search by name, type and date, see what changed this week,
            and tidy up old copies without losing anything.
          </p>
          <ul className="checks">
            {PROMISES.map((line) => (
              <li key={line}>
                <Check size={18} aria-hidden="true" /> {line}
              </li>
            ))}
          </ul>
          <div className="welcome-preview card" aria-hidden="true">
            {PREVIEW.map((row) => (
              <div key={row.name} className="file-row compact">
                <FileBadge extension={row.extension} size={34} />
                <div className="file-row-text">
                  <strong>{row.name}</strong>
                  <span className="muted small">{row.line}</span>
                </div>
              </div>
            ))}
          </div>
        </div>
        <section className="card setup-card">
          <div className="setup-head">
            <LogoMark size={56} />
            <h2 className="title">Set up {BRAND.name}</h2>
            <p className="muted small">No account needed. Pick where your files live.</p>
          </div>
          <div className="setup-folders">
            <strong className="small">Search these folders</strong>
            {suggestions.map((folder) => (
              <Checkbox
                key={folder.path}
                label={folder.name}
                description={folder.path}
                checked={selected.includes(folder.path)}
                onCheckedChange={(on) => tick(folder.path, on === true)}
              />
            ))}
            <Button
              className="align-start"
              variant="ghost"
              size="sm"
              icon={<FolderPlus size={16} />}
              onClick={() => void addAnother()}
            >
              Add another folder
            </Button>
          </div>
          <Button size="lg" block loading={starting} disabled={count === 0} onClick={() => void start()}>
            {startLabel(count)}
          </Button>
          <p className="muted small center">
            Pindor indexes them in the background and keeps up with changes. You can change folders any time in
            Settings.
          </p>
        </section>
      </main>
    </div>
  );
}
