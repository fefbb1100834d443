import { QueryClient } from '@tanstack/react-query';

/**
 * Builds a query cache with the client's defaults: one retry, no re-read on
 * focus, results fresh for 15 s, and requests run whatever the platform's
 * online flag says (offline is decided by isTransientFailure instead).
 */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        retry: 1,
        refetchOnWindowFocus: false,
        staleTime: 15_000,
        networkMode: 'always',
      },
      mutations: {
        networkMode: 'always',
      },
    },
  });
}

let instance: QueryClient | null = null;

/** The one query cache of this page. */
export function queryClient(): QueryClient {
  if (!instance) instance = createQueryClient();
  return instance;
}

/** Makes `client` the page's cache (null: a new one on next use); a test installs a fresh one per case. */
export function installQueryClient(client: QueryClient | null): void {
  instance = client;
}
