// A page that shows every kit component in one place, for the browser tests
// and for looking at the themes and modes by eye. Not part of the product.
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { FolderSearch, Info, Search, Sparkles, Star, TriangleAlert } from 'lucide-react';
import {
  Button,
  Checkbox,
  Chip,
  Dialog,
  EmptyState,
  IconButton,
  KitProvider,
  Notice,
  SegmentedControl,
  Select,
  Sheet,
  Spinner,
  TextField,
  toast,
  useTheme,
  type Tone,
} from '../kit';

const params = new URLSearchParams(location.search);
const TONES: Tone[] = ['neutral', 'accent', 'success', 'warning', 'danger', 'info'];
const TIMES = [
  { value: 'any', label: 'Any time' },
  { value: 'today', label: 'Today' },
  { value: 'last week', label: 'Past 7 days' },
  { value: 'last month', label: 'Past 30 days' },
];

function Showcase() {
  const { mode, setMode, theme, setTheme, themes, themeInfo } = useTheme();
  const [dialogOpen, setDialogOpen] = useState(false);
  const [sheetOpen, setSheetOpen] = useState(false);
  const [bottomOpen, setBottomOpen] = useState(false);
  const [time, setTime] = useState<string | null>('last week');
  const [hidden, setHidden] = useState(true);

  return (
    <main className="page">
      <header className="row spread">
        <div>
          <h1 className="display">Kit</h1>
          <p className="muted">
            Theme {theme}, mode {mode}
          </p>
        </div>
        <IconButton label="Add to favourites" icon={<Star />} />
      </header>

      <section className="grid">
        <div className="card">
          <h2 className="headline">Buttons</h2>
          <div className="row">
            <Button id="first-button" icon={<Search />}>
              Search
            </Button>
            <Button variant="secondary">Secondary</Button>
            <Button variant="ghost">Ghost</Button>
            <Button variant="danger">Delete</Button>
          </div>
          <div className="row">
            <Button size="sm" id="small-button">
              Small
            </Button>
            <Button size="lg">Large</Button>
            <Button loading>Saving</Button>
            <Button disabled>Disabled</Button>
          </div>
          <div className="row">
            <Spinner size="sm" />
            <Spinner />
            <Spinner size="lg" />
          </div>
        </div>

        <div className="card">
          <h2 className="headline">Fields</h2>
          <TextField label="Search words" placeholder="invoice 2026" description="Names and folders are searched." />
          <TextField label="Folder" defaultValue="/Users/demo/Nowhere" error="Please choose an existing folder." />
          <Select label="Time" options={TIMES} value={time} onValueChange={setTime} />
          <Select
            label="Theme"
            options={themes.map((name) => ({ value: name, label: themeInfo[name].label }))}
            value={theme}
            onValueChange={(name) => setTheme(name)}
          />
        </div>

        <div className="card">
          <h2 className="headline">Choices</h2>
          <SegmentedControl
            label="Appearance"
            options={[
              { value: 'system', label: 'Automatic' },
              { value: 'light', label: 'Light' },
              { value: 'dark', label: 'Dark' },
            ]}
            value={mode}
            onValueChange={(next) => setMode(next)}
          />
          <Checkbox
            label="Skip hidden files"
            description="Files and folders whose names start with a dot."
            checked={hidden}
            onCheckedChange={setHidden}
          />
          <Checkbox label="Some kinds" indeterminate />
          <Checkbox label="Locked choice" disabled />
        </div>

        <div className="card">
          <h2 className="headline">Content</h2>
          <div className="row">
            {TONES.map((tone) => (
              <Chip key={tone} tone={tone} dot={tone === 'success'}>
                {tone}
              </Chip>
            ))}
            <Chip variant="outline">outline</Chip>
          </div>
          <Notice tone="info" icon={<Info />} title="Indexing">
            <p>12,408 files checked so far.</p>
          </Notice>
          <Notice tone="warning" icon={<TriangleAlert />} title="Stale files">
            <p>These have not changed in six months.</p>
          </Notice>
        </div>

        <div className="card">
          <h2 className="headline">Overlays</h2>
          <div className="row">
            <Button id="open-dialog" variant="secondary" onClick={() => setDialogOpen(true)}>
              Open dialog
            </Button>
            <Button id="open-sheet" variant="secondary" onClick={() => setSheetOpen(true)}>
              Open sheet
            </Button>
            <Button id="open-bottom-sheet" variant="secondary" onClick={() => setBottomOpen(true)}>
              Bottom sheet
            </Button>
          </div>
          <div className="row">
            <Button
              id="raise-toast"
              variant="ghost"
              onClick={() =>
                toast.add({
                  title: 'Moved 2 files',
                  description: 'You can undo this from History.',
                  tone: 'success',
                  timeout: Number(params.get('toastTimeout') ?? 5000),
                })
              }
            >
              Raise toast
            </Button>
            <Button
              variant="ghost"
              onClick={() =>
                toast.add({
                  title: 'Could not move files',
                  description: 'Permission denied',
                  tone: 'danger',
                  action: { label: 'Try again', onClick: () => undefined },
                })
              }
            >
              Raise error
            </Button>
          </div>
        </div>

        <div className="card">
          <EmptyState
            icon={<FolderSearch />}
            title="No files match"
            description="Try fewer words, or search all folders."
            action={<Button icon={<Sparkles />}>Ask Pindor AI</Button>}
          />
        </div>
      </section>

      <Dialog
        open={dialogOpen}
        onOpenChange={setDialogOpen}
        title="Move 2 screenshots"
        description="They go into Pictures / Screenshots."
        footer={
          <>
            <Button variant="ghost" onClick={() => setDialogOpen(false)}>
              Cancel
            </Button>
            <Button onClick={() => setDialogOpen(false)}>Move</Button>
          </>
        }
      >
        <TextField label="Target folder" defaultValue="~/Pictures/Screenshots" />
      </Dialog>

      <Sheet open={sheetOpen} onOpenChange={setSheetOpen} side="right" title="File details">
        <p>budget-2027-final.xlsx</p>
      </Sheet>

      <Sheet
        open={bottomOpen}
        onOpenChange={setBottomOpen}
        title="Filters"
        description="Narrow the results by kind and time."
        footer={<Button onClick={() => setBottomOpen(false)}>Show results</Button>}
      >
        {Array.from({ length: 30 }, (_, index) => (
          <div key={index}>Filter row {index + 1}</div>
        ))}
      </Sheet>
    </main>
  );
}

// Only the page's own layout: everything visual still comes from the tokens.
const style = document.createElement('style');
style.textContent = `
  .page { max-width: 1120px; margin: 0 auto; padding: 32px 24px 96px; display: flex; flex-direction: column; gap: 24px; }
  .display { margin: 0; font: var(--mrv-text-display); letter-spacing: var(--mrv-text-display-tracking); }
  .headline { margin: 0; font: var(--mrv-text-headline); }
  .muted { margin: 4px 0 0; color: var(--mrv-muted); }
  .row { display: flex; flex-wrap: wrap; align-items: center; gap: 12px; }
  .spread { justify-content: space-between; }
  .grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(340px, 1fr)); gap: 16px; }
  .card { display: flex; flex-direction: column; gap: 16px; padding: 20px; border: 1px solid var(--mrv-line); border-radius: var(--mrv-radius-md); background: var(--mrv-surface); }
`;
document.head.append(style);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <KitProvider theme={params.get('theme') ?? 'cobalt'} mode={params.get('mode') ?? undefined}>
      <Showcase />
    </KitProvider>
  </StrictMode>,
);
