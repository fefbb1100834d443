// The account's queued todo commands as a query, apart from the queue's
// section so that the views which only count or mark queued todos do not
// bring the section's code along.

import { useQuery } from '@tanstack/react-query';
import { shellKind } from '../core/platform/shellKind';
import { listTodoCommands, todoCommandsKey } from './todoQueue';

export const TODO_QUEUE_POLL_MS = 5_000;

/** The account's queued todo commands, re-read every 5 seconds (desktop shell only). */
export function useTodoCommands(account: string | null) {
  return useQuery({
    queryKey: todoCommandsKey(account ?? ''),
    queryFn: () => listTodoCommands(account!),
    enabled: Boolean(account) && shellKind() === 'desktop',
    refetchInterval: TODO_QUEUE_POLL_MS,
    staleTime: 0,
  });
}
