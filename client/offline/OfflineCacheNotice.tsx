import { useOfflineCacheRefresh } from './hooks';
import { REFRESHING_NOTICE, REFRESH_FAILED_NOTICE } from './refresh';

/**
 * Runs the offline-cache refresh for the signed-in account and shows its
 * notices: a spinner while it runs, and a line while the last one failed
 * (not in offline mode). Mount it once in the main window.
 */
export function OfflineCacheNotice() {
  const { refreshing, failed } = useOfflineCacheRefresh();
  return (
    <>
      {refreshing ? (
        <p role="status" className="ml-notice">
          <span className="ml-spinner" aria-hidden="true" />
          {REFRESHING_NOTICE}
        </p>
      ) : null}
      {failed ? (
        <p role="status" className="ml-notice">
          {REFRESH_FAILED_NOTICE}
        </p>
      ) : null}
    </>
  );
}
