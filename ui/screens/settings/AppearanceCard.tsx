import { SegmentedControl, Select, useTheme } from '../../kit';
import { SectionCard } from '../files/SectionCard';

const MODE_OPTIONS = [
  { value: 'system', label: 'Automatic' },
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
];

export function AppearanceCard() {
  const { mode, theme, themes, themeInfo, setMode, setTheme } = useTheme();
  return (
    <SectionCard title="Appearance">
      <div className="stack appearance-body">
        <SegmentedControl
          label="Mode"
          options={MODE_OPTIONS}
          value={mode}
          onValueChange={(next) => setMode(next as typeof mode, { persist: true })}
        />
        <Select
          label="Accent colour"
          options={themes.map((id) => ({ value: id, label: themeInfo[id]?.label ?? id }))}
          value={theme}
          onValueChange={(next) => {
            if (next) setTheme(next, { persist: true });
          }}
        />
      </div>
    </SectionCard>
  );
}
