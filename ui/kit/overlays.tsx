import { useRef, type ReactElement, type ReactNode } from 'react';
import { Dialog as BaseDialog } from '@base-ui/react/dialog';
import { Drawer } from '@base-ui/react/drawer';
import { classNames } from './classNames';
import { CloseGlyph } from './glyphs';

interface OverlayProps {
  title: ReactNode;
  description?: ReactNode;
  /** An element that opens the overlay when pressed. */
  trigger?: ReactElement;
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
  footer?: ReactNode;
  children?: ReactNode;
  className?: string;
}

export interface DialogProps extends OverlayProps {
  size?: 'sm' | 'md' | 'lg';
}

function present(node: ReactNode): boolean {
  return node != null && node !== false && node !== '';
}

export function Dialog({
  title,
  description,
  trigger,
  open,
  onOpenChange,
  footer,
  children,
  size = 'md',
  className,
}: DialogProps) {
  return (
    <BaseDialog.Root open={open} onOpenChange={(next) => onOpenChange?.(next)}>
      {trigger && <BaseDialog.Trigger render={trigger} />}
      <BaseDialog.Portal>
        <BaseDialog.Backdrop className="mrv-scrim" />
        <BaseDialog.Popup className={classNames('mrv-dialog', className)} data-size={size}>
          <header className="mrv-overlay-header">
            <BaseDialog.Title className="mrv-overlay-title">{title}</BaseDialog.Title>
            <BaseDialog.Close className="mrv-overlay-close" aria-label="Close">
              <CloseGlyph />
            </BaseDialog.Close>
          </header>
          {present(description) && (
            <BaseDialog.Description className="mrv-overlay-description">{description}</BaseDialog.Description>
          )}
          {present(children) && <div className="mrv-overlay-body">{children}</div>}
          {present(footer) && <footer className="mrv-overlay-footer">{footer}</footer>}
        </BaseDialog.Popup>
      </BaseDialog.Portal>
    </BaseDialog.Root>
  );
}

export interface SheetProps extends OverlayProps {
  side?: 'bottom' | 'right';
}

export function Sheet({
  title,
  description,
  trigger,
  open,
  onOpenChange,
  footer,
  children,
  side = 'bottom',
  className,
}: SheetProps) {
  // A sheet takes focus itself rather than its first control, so a long
  // panel opens at its top and keyboard users start from its beginning.
  const popupRef = useRef<HTMLDivElement>(null);
  return (
    <Drawer.Root
      open={open}
      onOpenChange={(next) => onOpenChange?.(next)}
      swipeDirection={side === 'right' ? 'right' : 'down'}
    >
      {trigger && <Drawer.Trigger render={trigger} />}
      <Drawer.Portal>
        <Drawer.Backdrop className="mrv-scrim" />
        <Drawer.Viewport className="mrv-sheet-viewport" data-side={side}>
          <Drawer.Popup
            ref={popupRef}
            initialFocus={popupRef}
            className={classNames('mrv-sheet', className)}
            data-side={side}
          >
            {side === 'bottom' && <div className="mrv-sheet-handle" aria-hidden="true" />}
            <Drawer.Content className="mrv-sheet-content">
              <header className="mrv-overlay-header">
                <Drawer.Title className="mrv-overlay-title">{title}</Drawer.Title>
                <Drawer.Close className="mrv-overlay-close" aria-label="Close">
                  <CloseGlyph />
                </Drawer.Close>
              </header>
              {present(description) && (
                <Drawer.Description className="mrv-overlay-description">{description}</Drawer.Description>
              )}
              {present(children) && <div className="mrv-overlay-body">{children}</div>}
              {present(footer) && <footer className="mrv-overlay-footer">{footer}</footer>}
            </Drawer.Content>
          </Drawer.Popup>
        </Drawer.Viewport>
      </Drawer.Portal>
    </Drawer.Root>
  );
}
