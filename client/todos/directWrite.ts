// The direct (online) write path: the view sends the call itself, then hands
// the answered note to the offline store's publisher, which writes it through
// to the offline cache and publishes the new local note list. The publisher
// is passed in (the offline store's `cacheNoteAndPublish`) so that this
// module stays below the offline layer.

import type { NoteRecord } from '../core/notes';
import type { TodoMutationResponse } from './types';

/** True when the note was cached and published; false when that failed or the account changed. */
export type NotePublisher = (account: string, note: NoteRecord) => Promise<boolean>;

export interface DirectWriteResult {
  response: TodoMutationResponse;
  /** False: the service write stands, but the local copy lags; the view shows a notice. */
  published: boolean;
}

/**
 * Runs `write` and publishes its note. A failure of the write is raised as
 * it came (a 409 means the note moved on); a failure to publish never undoes
 * the service write and only answers `published: false`.
 */
export async function directTodoWrite(
  account: string,
  write: () => Promise<TodoMutationResponse>,
  publish: NotePublisher,
): Promise<DirectWriteResult> {
  const response = await write();
  let published = false;
  try {
    published = await publish(account, response.note);
  } catch (error) {
    console.warn('publishing a todo write failed', error);
  }
  return { response, published };
}
