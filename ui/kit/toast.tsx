import type { ReactNode } from 'react';
import { Toast } from '@base-ui/react/toast';
import { CloseGlyph } from './glyphs';

export type ToastTone = 'neutral' | 'success' | 'warning' | 'danger' | 'info';

export interface ToastOptions {
  title?: string;
  description?: string;
  tone?: ToastTone;
  /** Milliseconds until the toast closes by itself; 0 keeps it until dismissed. */
  timeout?: number;
  action?: { label: string; onClick: () => void };
}

// One manager for the page: any screen can raise a toast from an async
// continuation without holding a reference to the region. With no region
// mounted nobody listens and the toast is simply not kept.
const manager = Toast.createToastManager();

export const toast = {
  add(options: ToastOptions = {}): string {
    const tone = options.tone ?? 'neutral';
    return manager.add({
      title: options.title,
      description: options.description,
      type: tone,
      ...(options.timeout !== undefined ? { timeout: options.timeout } : {}),
      // Danger is the one tone the user must not miss: it is announced at once.
      priority: tone === 'danger' ? 'high' : 'low',
      ...(options.action ? { actionProps: { children: options.action.label, onClick: options.action.onClick } } : {}),
    });
  },
  close(id: string): void {
    manager.close(id);
  },
};

function ToastList() {
  const { toasts } = Toast.useToastManager();
  return toasts.map((item) => (
    <Toast.Root key={item.id} toast={item} className="mrv-toast" data-tone={item.type ?? 'neutral'}>
      <Toast.Content className="mrv-toast-content">
        <Toast.Title className="mrv-toast-title" />
        <Toast.Description className="mrv-toast-description" />
        {item.actionProps && <Toast.Action className="mrv-toast-action" />}
      </Toast.Content>
      <Toast.Close className="mrv-overlay-close" aria-label="Dismiss">
        <CloseGlyph />
      </Toast.Close>
    </Toast.Root>
  ));
}

export function ToastRegion({ children }: { children?: ReactNode }) {
  return (
    <Toast.Provider toastManager={manager} limit={3} timeout={5000}>
      {children}
      <Toast.Portal>
        <Toast.Viewport className="mrv-toast-viewport">
          <ToastList />
        </Toast.Viewport>
      </Toast.Portal>
    </Toast.Provider>
  );
}
