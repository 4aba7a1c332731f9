export * from './types';
export {
  invokeCommand,
  isDesktop,
  isDemo,
  isQuickWindow,
  errorText,
  listenToIndexEvents,
  OUTSIDE_DESKTOP,
  listScanRoots,
  addScanRoot,
  removeScanRoot,
  findDuplicates,
  getIndexStatus,
  showMainWindow,
  hideQuickWindow,
  searchFolders,
  searchFiles,
  interpretSearch,
  recentFiles,
  dashboardStats,
  cleanupSuggestions,
  aiCleanupSuggestions,
  executeSuggestion,
  listOrganizationActions,
  revertOrganizationAction,
  revealFile,
  openFile,
  suggestedFolders,
  filesByPaths,
  mcpCommand,
} from './commands';
export type { IndexEventHandlers } from './commands';
export {
  appVersion,
  openFolderDialog,
  updatesEnabled,
  checkForUpdate,
  downloadAndInstallUpdate,
  relaunch,
  FOLDER_DIALOG_TITLE,
  onWindowShowing,
  WINDOW_SHOWING_EVENT,
  announceFieldReady,
  FIELD_READY_EVENT,
} from './shell';
export { getPrefs, usePrefs, updatePrefs, toggleFavorite, rememberQuery, PREFS_KEY } from './prefs';
export type { Prefs, SavedSearch, PrefsChange } from './prefs';
export { FILE_KINDS, kindForExtension, extensionsForKinds } from './fileKinds';
export type { FileKind } from './fileKinds';
export {
  formatBytes,
  formatDateTime,
  formatRelativeDay,
  formatCount,
  baseName,
  parentFolder,
  folderTrail,
  dateInputToSeconds,
} from './format';
export { bridgeLabel as windowLabel, bridgeDoubleClickTime as desktopDoubleClickTime } from './bridge';
export { IndexProvider, useIndex, EMPTY_STATS, UNREADABLE_ROOTS } from './indexContext';
export { usableRoots, usableSuggestions } from './replies';
export type { IndexContextValue } from './indexContext';
export { BRAND, LogoMark, Logo } from './brand';
export type { LogoMarkProps, LogoProps } from './brand';
