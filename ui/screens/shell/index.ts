export { App } from './App';
export { MainApp } from './MainApp';
export { MainShell } from './MainShell';
export { navItems, NavigationContext, useNavigation } from './navigation';
export type { Navigation, NavItem, PageId, SearchCriteria, SearchIntent } from './navigation';
