import { useState } from 'react';
import { FolderOpen, FolderPlus, Trash2 } from 'lucide-react';
import { baseName, errorText, removeScanRoot, useIndex, type ScanRoot } from '../../core';
import { Button, IconButton, Notice, toast } from '../../kit';
import { SectionCard } from '../files/SectionCard';
import { chooseAndAddFolder } from './chooseAndAddFolder';

export function FoldersCard() {
  const { roots, setRoots, refresh } = useIndex();
  const [adding, setAdding] = useState(false);

  const add = async () => {
    setAdding(true);
    try {
      const list = await chooseAndAddFolder();
      if (list) {
        setRoots(list);
        toast.add({ title: 'Folder added', description: "It's included from your next search.", tone: 'success' });
      }
    } catch (failure) {
      toast.add({ title: "Couldn't add that folder", description: errorText(failure), tone: 'danger' });
    } finally {
      setAdding(false);
    }
  };

  const remove = async (root: ScanRoot) => {
    try {
      setRoots(await removeScanRoot(root.id));
    } catch (failure) {
      toast.add({ title: "Couldn't remove that folder", description: errorText(failure), tone: 'danger' });
      return;
    }
    toast.add({ title: `Stopped searching ${baseName(root.path)}`, description: "Your files weren't touched." });
    // The folder is gone whatever this read answers; a failure only leaves older totals.
    refresh().catch((failure: unknown) => console.warn('Could not read the index again', failure));
  };

  return (
    <SectionCard
      title="Folders"
      className="span-2"
      action={
        <Button size="sm" icon={<FolderPlus size={15} />} loading={adding} onClick={() => void add()}>
          Add folder
        </Button>
      }
    >
      <p className="muted small">Pindor only reads the folders listed here, and the folders inside them.</p>
      {roots.length > 0 ? (
        <ul className="folder-list">
          {roots.map((root) => {
            const name = baseName(root.path);
            return (
              <li key={root.id}>
                <FolderOpen size={18} className="accent" aria-hidden="true" />
                <div className="folder-text">
                  <strong className="ellipsis" title={root.path}>
                    {name}
                  </strong>
                  <span className="muted small mono ellipsis" title={root.path}>
                    {root.path}
                  </span>
                </div>
                <IconButton
                  size="sm"
                  label={`Stop searching ${name}`}
                  icon={<Trash2 size={16} />}
                  onClick={() => void remove(root)}
                />
              </li>
            );
          })}
        </ul>
      ) : (
        <Notice tone="info" title="No folders yet">
          Add Documents, Desktop or a project folder so Pindor has somewhere to look.
        </Notice>
      )}
    </SectionCard>
  );
}
