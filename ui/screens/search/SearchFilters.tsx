import { memo } from 'react';
import { FileSearch, Folder, X } from 'lucide-react';
import { baseName, FILE_KINDS, type ScanRoot } from '../../core';
import { Button, guardPress, Select, TextField } from '../../kit';
import { useSideScroll } from './useSideScroll';
import { hasFilters, sameFilters, timeOptions, toggledKind, type SearchForm, type ShowChoice } from './searchForm';

export interface SearchFiltersProps {
  /** The form; the bar shows and changes its filters, never its words. */
  form: SearchForm;
  roots: ScanRoot[];
  /** The filters changed; `run` is false for changes that only edit the form (dates, "Pick dates"). */
  onChange: (change: Partial<SearchForm>, run: boolean) => void;
  onClear: () => void;
}

const SHOW_CHIPS: Array<{ value: Exclude<ShowChoice, ''>; label: string; icon: typeof Folder }> = [
  { value: 'files', label: 'Files', icon: FileSearch },
  { value: 'folders', label: 'Folders', icon: Folder },
];

function SearchFiltersView({ form, roots, onChange, onClear }: SearchFiltersProps) {
  const kindRow = useSideScroll();
  const folderOptions = [
    { value: 'all', label: 'All folders' },
    ...roots.map((root) => ({ value: root.path, label: baseName(root.path) })),
  ];
  if (form.folder !== '' && !roots.some((root) => root.path === form.folder)) {
    folderOptions.push({ value: form.folder, label: baseName(form.folder) });
  }

  const choose = (show: Exclude<ShowChoice, ''>) => {
    const next: ShowChoice = form.show === show ? '' : show;
    onChange({ show: next, kinds: next === 'folders' ? [] : form.kinds }, true);
  };
  const toggleKind = (id: string) => {
    onChange({ kinds: toggledKind(form.kinds, id) }, true);
  };

  return (
    <div className="filter-bar">
      <div className="type-row">
        <div className="chips show-chips" role="group" aria-label="Show">
          {SHOW_CHIPS.map(({ value, label, icon: Icon }) => {
            const pressed = form.show === value;
            return (
              <button
                key={value}
                type="button"
                className="chip"
                aria-pressed={pressed}
                title={pressed ? 'Show files and folders' : undefined}
                {...guardPress(() => choose(value))}
              >
                <Icon size={14} aria-hidden="true" />
                {label}
              </button>
            );
          })}
        </div>
        {form.show !== 'folders' && (
          <>
            <span className="chip-divider" aria-hidden="true" />
            <div ref={kindRow} className="chips kind-chips" role="group" aria-label="File type">
              {FILE_KINDS.map((kind) => (
                <button
                  key={kind.id}
                  type="button"
                  className="chip"
                  aria-pressed={form.kinds.includes(kind.id)}
                  {...guardPress(() => toggleKind(kind.id))}
                >
                  <span className="chip-swatch" style={{ background: kind.color }} aria-hidden="true" />
                  {kind.label}
                </button>
              ))}
            </div>
          </>
        )}
      </div>
      <div className="filter-row">
        <Select
          label="Changed"
          options={[...timeOptions]}
          value={form.time === '' ? 'any' : form.time}
          onValueChange={(value) => {
            const time = value === 'any' ? '' : value;
            onChange({ time }, time !== 'custom');
          }}
        />
        {form.time === 'custom' && (
          <>
            <TextField
              label="From"
              type="date"
              value={form.from}
              onChange={(event) => onChange({ from: event.target.value }, false)}
            />
            <TextField
              label="To"
              type="date"
              value={form.to}
              onChange={(event) => onChange({ to: event.target.value }, false)}
            />
          </>
        )}
        <Select
          label="Folder"
          options={folderOptions}
          value={form.folder === '' ? 'all' : form.folder}
          onValueChange={(value) => onChange({ folder: value === 'all' ? '' : value }, true)}
        />
        {hasFilters(form) && (
          <Button variant="ghost" size="sm" icon={<X size={15} aria-hidden="true" />} onClick={onClear}>
            Clear filters
          </Button>
        )}
      </div>
    </div>
  );
}

/**
 * The filter bar, drawn again only when the filters, the roots or the
 * callbacks change: a key typed into the search field leaves its chips and
 * selects alone, so typing stays quick however long the bar.
 */
export const SearchFilters = memo(
  SearchFiltersView,
  (before, after) =>
    sameFilters(before.form, after.form) &&
    before.roots === after.roots &&
    before.onChange === after.onChange &&
    before.onClear === after.onClear,
);
