// Stated first, so the page's cascade layers are ordered before any rule.
import './layers.css';
import type { ReactNode } from 'react';
import { desktopDoubleClickTime, IndexProvider, isQuickWindow, useIndex } from '../../core';
import { KitProvider } from '../../kit';
import './app.css';
import '../files/files.css';
import { QuickSearch } from '../quick/QuickSearch';
import { MainApp } from './MainApp';
import { PageBoundary } from './PageBoundary';

// The last line of defence of the main window: should its frame itself fail to draw, the
// error state with "Try again" (which reads the folders and totals again) takes the window
// rather than leaving it blank.
function FrameBoundary({ children }: { children: ReactNode }) {
  const { refresh } = useIndex();
  return <PageBoundary onRetry={refresh}>{children}</PageBoundary>;
}

/** The root of both windows: the quick window shows its view alone, without the index context. */
export function App() {
  return (
    <KitProvider theme="cobalt" doubleClickTime={desktopDoubleClickTime()}>
      {isQuickWindow() ? (
        <PageBoundary>
          <QuickSearch />
        </PageBoundary>
      ) : (
        <IndexProvider>
          <FrameBoundary>
            <MainApp />
          </FrameBoundary>
        </IndexProvider>
      )}
    </KitProvider>
  );
}
