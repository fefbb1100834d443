import { useEffect, useRef } from 'react';
import { Spinner } from './icons';

export const LOAD_MORE_MARGIN = 160;

export interface LoadMoreProps {
  loading: boolean;
  onLoad(): void;
  /** The scrolling element that holds the list, or null when the page scrolls. */
  scrollRoot: () => HTMLElement | null;
  /** Button text; default "加载更多". */
  label?: string;
}

/**
 * An invisible marker after the last row that asks for the next page once
 * it comes within 160 px of the visible area, plus the "加载更多" button.
 * The marker arms again only after the running request has ended.
 */
export function LoadMore({ loading, onLoad, scrollRoot, label = '加载更多' }: LoadMoreProps) {
  const marker = useRef<HTMLDivElement>(null);
  const onLoadRef = useRef(onLoad);
  onLoadRef.current = onLoad;

  useEffect(() => {
    const el = marker.current;
    if (!el || loading || typeof IntersectionObserver === 'undefined') return;
    const root = scrollRoot();
    let fired = false;
    const observer = new IntersectionObserver(
      (entries) => {
        if (fired || !entries.some((e) => e.isIntersecting)) return;
        fired = true;
        observer.disconnect();
        onLoadRef.current();
      },
      { root, rootMargin: `${LOAD_MORE_MARGIN}px 0px ${LOAD_MORE_MARGIN}px 0px` },
    );
    observer.observe(el);
    return () => observer.disconnect();
  }, [loading, scrollRoot]);

  return (
    <div className="ml-load-more">
      <div ref={marker} className="ml-load-marker" aria-hidden="true" />
      <button type="button" className="ml-btn ml-btn-quiet" onClick={onLoad} disabled={loading}>
        {loading ? (
          <>
            <Spinner size={14} /> 正在加载…
          </>
        ) : (
          label
        )}
      </button>
    </div>
  );
}
