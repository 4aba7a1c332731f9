// Order matters: tokens and the layer statement come before the rules.
import './kit.css';
import './components.css';
import './families.css';
import './overlays.css';

export { classNames } from './classNames';
export {
  THEMES,
  DEFAULT_THEME,
  THEME_INFO,
  MODES,
  setTheme,
  setMode,
  getTheme,
  getMode,
  applyStoredAppearance,
  followStoredAppearance,
  subscribeAppearance,
  useTheme,
} from './appearance';
export type { Theme, Mode, AppearanceOptions } from './appearance';
export { CheckGlyph, MinusGlyph, ChevronDownGlyph, CloseGlyph } from './glyphs';
export { Spinner, Button, IconButton } from './Button';
export { guardPress, pressActs, keyActs, doubleClickTime, setDoubleClickTime, pointerSlop } from './pressGuard';
export type { ButtonProps, IconButtonProps, SpinnerProps, ButtonVariant, Size } from './Button';
export { Field, TextField, TextArea } from './Field';
export type { FieldProps, TextFieldProps, TextAreaProps } from './Field';
export { Select } from './Select';
export type { SelectProps, SelectOption } from './Select';
export { Checkbox, ChoiceText } from './Checkbox';
export type { CheckboxProps } from './Checkbox';
export { SegmentedControl } from './SegmentedControl';
export type { SegmentedControlProps, SegmentOption } from './SegmentedControl';
export { Chip, Notice, EmptyState } from './Content';
export type { ChipProps, NoticeProps, EmptyStateProps, Tone } from './Content';
export { Dialog, Sheet } from './overlays';
export type { DialogProps, SheetProps } from './overlays';
export { toast, ToastRegion } from './toast';
export type { ToastOptions, ToastTone } from './toast';
export { KitProvider } from './KitProvider';
