import { Component, Fragment, type ErrorInfo, type ReactNode } from 'react';
import { TriangleAlert } from 'lucide-react';
import { Button, EmptyState } from '../../kit';

export interface PageBoundaryProps {
  children: ReactNode;
  /** Run by "Try again" before the page is drawn anew, say to read again what it shows. */
  onRetry?: () => Promise<unknown>;
}

interface PageBoundaryState {
  failed: boolean;
  /** Raised by "Try again": the page is made anew, with fresh state. */
  attempt: number;
}

/**
 * Holds one page (or the quick view): when drawing it throws, an error state with "Try again"
 * takes the page's place, and everything around it (the sidebar, the top bar) stays.
 */
export class PageBoundary extends Component<PageBoundaryProps, PageBoundaryState> {
  state: PageBoundaryState = { failed: false, attempt: 0 };

  static getDerivedStateFromError(): Partial<PageBoundaryState> {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.warn('A page could not be drawn', error, info.componentStack);
  }

  private retry = async () => {
    // A failed read leaves what was there; the page is drawn again all the same.
    await this.props.onRetry?.().catch((failure: unknown) => console.warn('Could not read again', failure));
    this.setState(({ attempt }) => ({ failed: false, attempt: attempt + 1 }));
  };

  render() {
    if (this.state.failed) {
      return (
        <div className="page-failed" role="alert">
          <EmptyState
            icon={<TriangleAlert size={30} />}
            title="This page couldn't be shown"
            description="Something unexpected came back while it was being drawn. Your files weren't touched."
            action={<Button onClick={() => void this.retry()}>Try again</Button>}
          />
        </div>
      );
    }
    return <Fragment key={this.state.attempt}>{this.props.children}</Fragment>;
  }
}
