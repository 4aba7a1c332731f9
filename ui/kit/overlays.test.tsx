import { describe, expect, it, vi } from 'vitest';
import { useState } from 'react';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Button, Dialog, KitProvider, Sheet, toast, ToastRegion } from './index';

function toasts() {
  return [...document.querySelectorAll<HTMLElement>('.mrv-toast')];
}

describe('Dialog', () => {
  it('renders its parts in a portal, labelled and described, with focus on the close button', async () => {
    render(
      <Dialog
        open
        title="Move files"
        description="Two files will move."
        footer={<Button variant="ghost">Cancel</Button>}
        size="lg"
        className="extra"
      >
        <p>Body</p>
      </Dialog>,
    );
    const dialog = await screen.findByRole('dialog', { name: 'Move files' });
    expect(dialog.className).toBe('mrv-dialog extra');
    expect(dialog.dataset.size).toBe('lg');
    expect(dialog.getAttribute('aria-describedby')).toBe(screen.getByText('Two files will move.').id);
    expect([...dialog.children].map((child) => child.className)).toEqual([
      'mrv-overlay-header',
      'mrv-overlay-description',
      'mrv-overlay-body',
      'mrv-overlay-footer',
    ]);
    expect(within(dialog).getByRole('heading', { level: 2 }).className).toBe('mrv-overlay-title');
    expect(document.querySelector('.mrv-scrim')).not.toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Close' })));
  });

  it('leaves out description, body and footer when not given', async () => {
    render(<Dialog open title="Plain" />);
    const dialog = await screen.findByRole('dialog');
    expect([...dialog.children].map((child) => child.tagName)).toEqual(['HEADER']);
    expect(dialog.dataset.size).toBe('md');
  });

  it.each([
    { how: 'Escape', act: (user: ReturnType<typeof userEvent.setup>) => user.keyboard('{Escape}') },
    {
      how: 'the close button',
      act: (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole('button', { name: 'Close' })),
    },
  ])('closing with $how reports false and returns focus to the opener', async ({ act: close }) => {
    const onOpenChange = vi.fn();
    function Host() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <Button onClick={() => setOpen(true)}>Open</Button>
          <Dialog
            open={open}
            title="Confirm"
            onOpenChange={(next) => {
              onOpenChange(next);
              setOpen(next);
            }}
          />
        </>
      );
    }
    render(<Host />);
    const user = userEvent.setup();
    const opener = screen.getByRole('button', { name: 'Open' });
    await user.click(opener);
    await screen.findByRole('dialog');
    await close(user);
    expect(onOpenChange).toHaveBeenCalledWith(false);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(opener));
  });

  it('opens from its trigger element', async () => {
    render(<Dialog title="From trigger" trigger={<button type="button">Details</button>} />);
    await userEvent.setup().click(screen.getByRole('button', { name: 'Details' }));
    expect(await screen.findByRole('dialog', { name: 'From trigger' })).toBeTruthy();
  });
});

describe('Sheet', () => {
  it.each([
    { side: 'bottom' as const, handle: true },
    { side: 'right' as const, handle: false },
  ])('side $side: viewport and sheet carry the side, handle shown: $handle', async ({ side, handle }) => {
    render(
      <Sheet open side={side} title="Details" className="file-sheet">
        <p>Body</p>
      </Sheet>,
    );
    const sheet = await screen.findByRole('dialog', { name: 'Details' });
    expect(sheet.className).toBe('mrv-sheet file-sheet');
    expect(sheet.dataset.side).toBe(side);
    expect(sheet.closest('.mrv-sheet-viewport')?.getAttribute('data-side')).toBe(side);
    expect(sheet.querySelector('.mrv-sheet-handle') !== null).toBe(handle);
    expect(sheet.querySelector('.mrv-sheet-content .mrv-overlay-body')).not.toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(sheet));
  });

  it('closes on Escape through onOpenChange', async () => {
    const onOpenChange = vi.fn();
    render(<Sheet open title="Details" onOpenChange={onOpenChange} />);
    await screen.findByRole('dialog');
    await userEvent.setup().keyboard('{Escape}');
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });
});

describe('toast service', () => {
  it('is not kept when no region is mounted', async () => {
    toast.add({ title: 'Lost' });
    render(<ToastRegion />);
    await act(async () => {});
    expect(toasts()).toHaveLength(0);
  });

  it('shows title, description and tone in the labelled viewport; danger is an alert dialog', async () => {
    render(<ToastRegion />);
    act(() => {
      toast.add({ title: 'Saved', description: 'All good', tone: 'success' });
      toast.add({ title: 'Failed', description: 'Disk full', tone: 'danger' });
      toast.add({});
    });
    const viewport = document.querySelector<HTMLElement>('.mrv-toast-viewport')!;
    expect(viewport.getAttribute('aria-live')).toBe('polite');
    expect(viewport.getAttribute('aria-label')).toBe('Notifications');
    const [empty, danger, success] = toasts();
    expect(success.dataset.tone).toBe('success');
    expect(success.getAttribute('role')).toBe('dialog');
    expect(within(success).getByText('Saved').className).toBe('mrv-toast-title');
    expect(within(success).getByText('All good').className).toBe('mrv-toast-description');
    expect(danger.dataset.tone).toBe('danger');
    expect(danger.getAttribute('role')).toBe('alertdialog');
    // A toast with nothing to say still has its edge and its dismiss button.
    expect(empty.dataset.tone).toBe('neutral');
    // The primitive hides the dismiss button from assistive technology until
    // the region is focused or hovered, so it is found by its label instead.
    expect(empty.querySelector('button[aria-label="Dismiss"]')?.className).toBe('mrv-overlay-close');
  });

  it('returns unique ids, and closing an unknown id does nothing', async () => {
    render(<ToastRegion />);
    let ids: string[] = [];
    act(() => {
      ids = [toast.add({ title: 'a' }), toast.add({ title: 'b' })];
    });
    expect(new Set(ids).size).toBe(2);
    act(() => toast.close('no-such-toast'));
    expect(toasts()).toHaveLength(2);
  });

  it('beyond three, the oldest stays visible but limited and inert, and comes back when a newer one closes', async () => {
    render(<ToastRegion />);
    const ids: string[] = [];
    act(() => {
      for (const title of ['one', 'two', 'three', 'four']) ids.push(toast.add({ title, timeout: 0 }));
    });
    const limited = () => toasts().filter((element) => element.hasAttribute('data-limited'));
    expect(toasts()).toHaveLength(4);
    expect(limited().map((element) => element.textContent)).toEqual(['one']);
    expect(limited()[0].hasAttribute('inert')).toBe(true);
    act(() => toast.close(ids[2]));
    await waitFor(() => expect(toasts()).toHaveLength(3));
    expect(limited()).toHaveLength(0);
  });

  it('closes by itself after 5000 ms unless its timeout is 0', async () => {
    vi.useFakeTimers();
    try {
      render(<ToastRegion />);
      act(() => {
        toast.add({ title: 'brief' });
        toast.add({ title: 'sticky', timeout: 0 });
        toast.add({ title: 'short', timeout: 1000 });
      });
      const titles = () => toasts().map((element) => element.querySelector('.mrv-toast-title')?.textContent);
      await act(async () => vi.advanceTimersByTimeAsync(1100));
      expect(titles()).toEqual(['sticky', 'brief']);
      await act(async () => vi.advanceTimersByTimeAsync(4000));
      expect(titles()).toEqual(['sticky']);
      await act(async () => vi.advanceTimersByTimeAsync(60_000));
      expect(titles()).toEqual(['sticky']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('runs an action and stays open; the dismiss button closes it', async () => {
    const onClick = vi.fn();
    render(<ToastRegion />);
    act(() => {
      toast.add({ title: 'Update ready', timeout: 0, action: { label: 'Install', onClick } });
    });
    const user = userEvent.setup();
    const action = screen.getByRole('button', { name: 'Install' });
    expect(action.className).toBe('mrv-toast-action');
    expect(action.closest('.mrv-toast-content')).not.toBeNull();
    await user.click(action);
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(toasts()).toHaveLength(1);
    await user.click(document.querySelector<HTMLElement>('.mrv-toast button[aria-label="Dismiss"]')!);
    await waitFor(() => expect(toasts()).toHaveLength(0));
  });

  it('has no action button without an action', () => {
    render(<ToastRegion />);
    act(() => {
      toast.add({ title: 'Plain' });
    });
    expect(document.querySelector('.mrv-toast-action')).toBeNull();
  });
});

describe('KitProvider', () => {
  it('applies the stored appearance on mount and again when its properties change', () => {
    const root = document.documentElement;
    localStorage.setItem('mrv-mode', 'dark');
    const { rerender } = render(<KitProvider theme="cobalt">child</KitProvider>);
    expect(root.dataset).toMatchObject({ theme: 'cobalt', mode: 'dark' });
    localStorage.removeItem('mrv-mode');
    rerender(
      <KitProvider theme="amber" mode="light">
        child
      </KitProvider>,
    );
    expect(root.dataset).toMatchObject({ theme: 'amber', mode: 'light' });
    expect(screen.getByText('child')).toBeTruthy();
  });

  it('hosts the toast region', () => {
    render(<KitProvider />);
    act(() => {
      toast.add({ title: 'Hello' });
    });
    expect(toasts()).toHaveLength(1);
  });
});
