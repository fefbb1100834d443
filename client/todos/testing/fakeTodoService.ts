import { ApiError } from '../../core/api';
import type { NoteRecord } from '../../core/notes';
import type { TodoCommandRecord } from '../commands';
import type { TodoMutationResponse } from '../types';

/** What the fake service does with one send. */
export type FakeOutcome =
  | 'apply' // applies it (or answers a repeat with the first answer)
  | 'lose' // applies it, but the answer never arrives
  | 'transient' // fails before reaching the service (502)
  | { refuse: 404 | 409 | 410 | 422 };

/**
 * A todo service that honours operation ids: a repeated id is answered with
 * the first result and never applied twice. `applied` records every
 * application, in order.
 */
export class FakeTodoService {
  readonly revs = new Map<string, number>();
  readonly applied: TodoCommandRecord[] = [];
  private readonly answers = new Map<string, TodoMutationResponse>();

  constructor(private readonly decide: (command: TodoCommandRecord) => FakeOutcome = () => 'apply') {}

  note(id: string): NoteRecord {
    return {
      id,
      title: id,
      body_md: '',
      note_date: '2026-01-05',
      source: 'text',
      pinned: false,
      rev: this.revs.get(id) ?? 1,
      created_at: '2026-01-05T00:00:00Z',
      updated_at: '2026-01-05T00:00:00Z',
      deleted_at: null,
    };
  }

  readonly send = async (command: TodoCommandRecord): Promise<TodoMutationResponse> => {
    await Promise.resolve();
    const outcome = this.decide(command);
    if (outcome === 'transient') throw new ApiError(502, 'Bad Gateway');
    const first = this.answers.get(command.operationId);
    if (first) {
      if (outcome === 'lose') throw new TypeError('Failed to fetch');
      return first;
    }
    if (typeof outcome === 'object') {
      throw new ApiError(outcome.refuse, outcome.refuse === 409 ? '笔记版本已变化，请刷新后重试。' : '待办不存在。', {
        message: 'refused',
      });
    }
    this.revs.set(command.noteId, (this.revs.get(command.noteId) ?? 1) + 1);
    this.applied.push(command);
    const answer = { note: this.note(command.noteId) };
    this.answers.set(command.operationId, answer);
    if (outcome === 'lose') throw new TypeError('Failed to fetch');
    return answer;
  };
}
