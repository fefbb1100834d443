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

/** Tests use a fresh cache per case. */
export function setQueryClientForTesting(client: QueryClient | null): void {
  instance = client;
}
