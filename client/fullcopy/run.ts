import { shellKind } from '../core/platform/shellKind';
import { DISABLED_TEXT } from './messages';

/** A GET of the note service (the gated request operation in the client). */
export type RequestOperation = (path: string) => Promise<unknown>;

/** True while the work may go on (the account it started for is still current). */
export type ContinueCheck = () => boolean;

export type RunResult =
  | { status: 'ok'; cursor: string; pages?: number; applied?: number }
  | { status: 'error'; message: string; cursor: string | null }
  | { status: 'disabled'; message: string; cursor: null };

export const disabled = (): RunResult => ({ status: 'disabled', message: DISABLED_TEXT, cursor: null });

/** The full copy exists only in the desktop host. */
export function inDesktopHost(): boolean {
  return shellKind() === 'desktop';
}

/** Thrown inside a transaction when the continue check fails: the transaction aborts. */
export class AccountChanged extends Error {
  override name = 'AccountChanged';
}

/** Aborts the surrounding transaction unless the work may go on. */
export function holdOrAbort(check: ContinueCheck): void {
  if (!check()) throw new AccountChanged();
}

// Runs of one account (snapshot, change feed) go one after another: two
// change-feed runs from the same stored cursor would each apply the same
// pages, and the slower one would set the cursor back behind the faster.
const tails = new Map<string, Promise<unknown>>();

export function serialPerAccount<T>(account: string, work: () => Promise<T>): Promise<T> {
  const previous = tails.get(account) ?? Promise.resolve();
  const next = previous.catch(() => undefined).then(work);
  const tail = next.catch(() => undefined);
  tails.set(account, tail);
  void tail.then(() => {
    if (tails.get(account) === tail) tails.delete(account);
  });
  return next;
}
