// Code fetched on demand (the editor and its Markdown, table and attachment
// machinery). A chunk that cannot be fetched, for instance because the page
// went offline before it was loaded, must not take the whole window down:
// the boundary around it shows the failure with "重试", which fetches the
// chunk again. `preload` fetches it ahead of need (when the window is idle).

import { Component, lazy, Suspense, useState, type ComponentType, type ReactNode } from 'react';
import { GENERIC_FAILURE_TEXT } from '../core/api';

export interface LazyChunk<P extends object> {
  /** Fetches the chunk (once; again after a failure). */
  preload(): Promise<ComponentType<P>>;
  /** The component to render inside a Suspense boundary. */
  component(): ComponentType<P>;
  /** Forgets a failed attempt, so that the next render fetches anew. */
  reset(): void;
}

export function lazyChunk<P extends object>(load: () => Promise<ComponentType<P>>): LazyChunk<P> {
  let loading: Promise<ComponentType<P>> | null = null;
  const preload = () => {
    loading ??= load().catch((error: unknown) => {
      loading = null;
      throw error;
    });
    return loading;
  };
  // React keeps the outcome of a lazy component for good, a failure too: a
  // retry needs a new one.
  const make = () => lazy(async () => ({ default: await preload() }));
  let current = make();
  return {
    preload,
    component: () => current,
    reset: () => {
      current = make();
    },
  };
}

interface BoundaryProps {
  onRetry(): void;
  children: ReactNode;
}

class ChunkBoundary extends Component<BoundaryProps, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  componentDidCatch(error: unknown): void {
    console.warn('loading a part of the page failed', error);
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="ml-editor-loading" role="alert">
        <span>{GENERIC_FAILURE_TEXT}</span>
        <button
          type="button"
          className="ml-btn ml-btn-small"
          onClick={() => {
            this.props.onRetry();
            this.setState({ failed: false });
          }}
        >
          重试
        </button>
      </div>
    );
  }
}

/** Renders the chunk's component with `props`; `loading` while it is fetched, the failure with "重试" when it fails. */
export function ChunkView<P extends object>({ chunk, props, loading }: { chunk: LazyChunk<P>; props: P; loading: ReactNode }) {
  const [, setAttempt] = useState(0);
  const View = chunk.component() as ComponentType<P>;
  return (
    <ChunkBoundary
      onRetry={() => {
        chunk.reset();
        setAttempt((n) => n + 1);
      }}
    >
      <Suspense fallback={loading}>
        <View {...props} />
      </Suspense>
    </ChunkBoundary>
  );
}
