// Stated first, so the page's cascade layers are ordered before any rule.
import './layers.css';
import { IndexProvider, isQuickWindow } from '../../core';
import { KitProvider } from '../../kit';
import './app.css';
import '../files/files.css';
import { QuickSearch } from '../quick/QuickSearch';
import { MainApp } from './MainApp';
import { PageBoundary } from './PageBoundary';

/** The root of both windows: the quick window shows its view alone, without the index context. */
export function App() {
  return (
    <KitProvider theme="cobalt">
      {isQuickWindow() ? (
        <PageBoundary>
          <QuickSearch />
        </PageBoundary>
      ) : (
        <IndexProvider>
          <MainApp />
        </IndexProvider>
      )}
    </KitProvider>
  );
}
