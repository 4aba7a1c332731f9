import { useEffect, useState } from 'react';
import { Bot, Copy } from 'lucide-react';
import { mcpCommand } from '../../core';
import { Button, toast } from '../../kit';
import { SectionCard } from '../files/SectionCard';
import { assistantEntries } from './assistantEntries';

async function copyText(text: string): Promise<void> {
  try {
    if (!navigator.clipboard) throw new Error('no clipboard');
    await navigator.clipboard.writeText(text);
  } catch {
    toast.add({ title: "Couldn't copy", tone: 'danger' });
    return;
  }
  toast.add({ title: 'Copied', tone: 'success' });
}

export function AssistantCard() {
  const [path, setPath] = useState('');

  useEffect(() => {
    let gone = false;
    mcpCommand().then(
      (answer) => !gone && setPath(typeof answer === 'string' ? answer : ''),
      () => {},
    );
    return () => {
      gone = true;
    };
  }, []);

  if (path === '') return null;
  return (
    <SectionCard
      className="span-2"
      title={
        <span className="row assistant-title">
          <Bot size={17} className="accent" aria-hidden="true" /> Use with your own AI
        </span>
      }
    >
      <p className="muted small">
        Connect Claude, Codex or any MCP app to Pindor, free. It can search your files and folders, list recent files
        and duplicates, and open a file you ask for. It only sees names, folders, sizes and dates, never what's inside,
        and it never moves or deletes anything.
      </p>
      {assistantEntries(path).map((entry) => (
        <div key={entry.label} className="stack assistant-entry">
          <span className="small">{entry.label}</span>
          <div className="code-copy">
            <pre className="mono">{entry.text}</pre>
            <Button variant="ghost" size="sm" icon={<Copy size={14} />} onClick={() => void copyText(entry.text)}>
              Copy
            </Button>
          </div>
        </div>
      ))}
    </SectionCard>
  );
}
