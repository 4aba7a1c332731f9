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

// The parts of an overlay with its own title, close button and description: a dialog and a
// sheet lay them out alike but each names them through its own primitive.
interface OverlayPartsProps {
  parts: typeof BaseDialog | typeof Drawer;
  title: ReactNode;
  description?: ReactNode;
  footer?: ReactNode;
  children?: ReactNode;
}

function OverlayParts({ parts, title, description, footer, children }: OverlayPartsProps) {
  const { Title, Close, Description } = parts;
  return (
    <>
      <header className="mrv-overlay-header">
        <Title className="mrv-overlay-title">{title}</Title>
        <Close className="mrv-overlay-close" aria-label="Close">
          <CloseGlyph />
        </Close>
      </header>
      {present(description) && <Description className="mrv-overlay-description">{description}</Description>}
      {present(children) && <div className="mrv-overlay-body">{children}</div>}
      {present(footer) && <footer className="mrv-overlay-footer">{footer}</footer>}
    </>
  );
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
          <OverlayParts parts={BaseDialog} title={title} description={description} footer={footer}>
            {children}
          </OverlayParts>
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
              <OverlayParts parts={Drawer} title={title} description={description} footer={footer}>
                {children}
              </OverlayParts>
            </Drawer.Content>
          </Drawer.Popup>
        </Drawer.Viewport>
      </Drawer.Portal>
    </Drawer.Root>
  );
}
