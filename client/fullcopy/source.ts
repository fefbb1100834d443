import { apiRequest } from '../core/api';
import { accountScopeCheck } from '../core/session';
import type { FullCopySource } from '../offline/seams';
import { incrementalSync } from './feed';
import { fullCopyCalendarMonth, fullCopyNote, fullCopyNoteList } from './localViews';
import { hasBaseline, localTodoSource } from './readers';
import type { ContinueCheck, RequestOperation } from './run';
import { writeNoteToFullCopy } from './writeNote';

const gatedGet: RequestOperation = (path) => apiRequest(path);

/**
 * The full copy as the offline store, the draft replay and the todo queue
 * see it. A change-feed run asked from outside the scheduler holds while the
 * account is still the session's.
 */
export function fullCopySourceFor(
  request: RequestOperation = gatedGet,
  scope: (account: string) => ContinueCheck = (account) => accountScopeCheck(account),
): FullCopySource {
  return {
    hasBaseline,
    noteList: fullCopyNoteList,
    note: fullCopyNote,
    calendarMonth: fullCopyCalendarMonth,
    writeNote: writeNoteToFullCopy,
    async incrementalSync(account) {
      const result = await incrementalSync(request, account, scope(account));
      return result.status === 'ok' ? { ok: true, message: null } : { ok: false, message: result.message };
    },
    async todoSource(account) {
      const { notes, todos, occurrences } = await localTodoSource(account);
      return { notes, todos: todos as unknown as Record<string, unknown>[], occurrences: occurrences as unknown as Record<string, unknown>[] };
    },
  };
}
