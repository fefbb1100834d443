import 'fake-indexeddb/auto';
import { vi } from 'vitest';
import { QueryClient } from '@tanstack/react-query';
import { apiRequest } from '../../core/api';
import { ClientSession, installAppSession, SESSION_KEY } from '../../core/session';
import { installQueryClient } from '../../core/queryClient';
import { freshOfflineDb } from './setup';
import { FakeNoteService } from './fakeService';

/**
 * A fresh offline store and `account` signed in and online against a fake
 * note service. The test file mocks `apiRequest` of core/api (vi.mock).
 */
export function signedInAgainstFakeService(account: string): { service: FakeNoteService; client: QueryClient } {
  freshOfflineDb();
  const service = new FakeNoteService();
  vi.mocked(apiRequest).mockImplementation(service.request as never);
  const client = new QueryClient();
  client.setQueryData(SESSION_KEY, { id: account });
  installQueryClient(client);
  installAppSession(new ClientSession({}, { online: true, accountId: account, offlineOnly: false }));
  return { service, client };
}
