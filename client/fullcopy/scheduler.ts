import { storedCursor, incrementalSync } from './feed';
import type { QuotaEstimator } from './quota';
import type { ContinueCheck, RequestOperation, RunResult } from './run';
import { fullSnapshot } from './snapshot';
import { accountsInCopy, wipeFullCopy } from './wipe';

/*
 * Keeps the signed-in account's copy current in the background.
 *
 * States: no account (no triggers) -> account set (triggers installed:
 * online, focus, every five minutes). A run takes the change feed from the
 * stored cursor, or a snapshot without one. One run at a time.
 *
 * The one rule that keeps accounts apart: every run captures the account and
 * the account generation when it starts, and its continue check holds only
 * while both are unchanged. setAccount advances the generation, so a run of
 * the former account aborts its page transaction at the next check; nothing
 * of it is committed, and the former account's copy is then wiped.
 */

export const SCHEDULE_INTERVAL_MS = 300_000;
export const WIPE_WAIT_STEPS = 40;
export const WIPE_WAIT_STEP_MS = 25;

export type RunReason = 'account' | 'online' | 'focus' | 'timer';

export interface SchedulerEnv {
  request: RequestOperation;
  quota: QuotaEstimator;
  /** Whether this is the desktop host. */
  desktop(): boolean;
  /** The platform's online flag. */
  online(): boolean;
  /** The todo command replay, after each successful run. */
  syncTodoCommands(account: string, check: ContinueCheck): Promise<unknown>;
  events: Pick<Window, 'addEventListener' | 'removeEventListener'> | null;
  setInterval(run: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
  sleep(ms: number): Promise<void>;
  /** Told the result of every run (the scheduler shows none of them). */
  onResult?(account: string, result: RunResult): void;
}

export class FullSyncScheduler {
  private account: string | null = null;
  private generation = 0;
  private running: { account: string; done: Promise<void> } | null = null;
  private removeTriggers: (() => void) | null = null;
  /** Resolves when the latest setAccount has done its wiping. */
  private settled: Promise<void> = Promise.resolve();
  /** The result of the last run that ended (for tests and diagnostics). */
  lastResult: RunResult | null = null;

  constructor(private readonly env: SchedulerEnv) {}

  currentAccount(): string | null {
    return this.account;
  }

  /** Follows the session's account (or none). Resolves once former copies are wiped. */
  setAccount(next: string | null): Promise<void> {
    const previous = this.account;
    if (next === previous) return this.settled;
    this.generation += 1;
    this.account = next;
    this.dropTriggers();
    const generation = this.generation;
    const desktop = this.env.desktop();
    this.settled = (async () => {
      if (previous !== null && desktop) await this.wipeFormer(previous);
      if (next !== null && desktop) {
        // Copies another account left on this device before this page
        // started (the app closed while it was signed in) go as well.
        for (const other of await accountsInCopy().catch(() => [])) if (other !== next) await this.wipeFormer(other);
      }
    })().catch((error) => console.warn('wiping a former account’s full copy failed', error));
    if (next !== null && desktop) {
      this.installTriggers();
      void this.settled.then(() => {
        if (this.generation === generation) this.run('account');
      });
    }
    return this.settled;
  }

  dispose(): void {
    this.dropTriggers();
  }

  /** Starts a run unless one is going or there is nothing to do. */
  run(_reason: RunReason): void {
    const account = this.account;
    if (account === null || this.running || !this.env.desktop() || !this.env.online()) return;
    const generation = this.generation;
    const check: ContinueCheck = () => this.account === account && this.generation === generation;
    const done = this.runOnce(account, check)
      .catch((error) => console.warn('full synchronisation failed', error))
      .finally(() => {
        this.running = null;
        // The account changed meanwhile: the new one need not wait for a trigger.
        if (!check() && this.account !== null) this.run('account');
      });
    this.running = { account, done };
  }

  /** Resolves when no run is in progress (for tests and sign-out). */
  async idle(): Promise<void> {
    while (this.running) await this.running.done;
  }

  private async runOnce(account: string, check: ContinueCheck): Promise<void> {
    const { request, quota } = this.env;
    const cursor = await storedCursor(account);
    const result = cursor !== null ? await incrementalSync(request, account, check) : await fullSnapshot(request, account, check, quota);
    this.lastResult = result;
    this.env.onResult?.(account, result);
    if (result.status === 'ok' && check() && this.env.online()) await this.env.syncTodoCommands(account, check);
  }

  /** Waits up to a second for a run of `former`, then wipes its copy unless it became current again. */
  private async wipeFormer(former: string): Promise<void> {
    for (let step = 0; step < WIPE_WAIT_STEPS && this.running?.account === former; step += 1) {
      await this.env.sleep(WIPE_WAIT_STEP_MS);
    }
    await wipeFullCopy(former, () => this.account !== former);
  }

  private installTriggers(): void {
    const { events } = this.env;
    const onOnline = () => this.run('online');
    const onFocus = () => this.run('focus');
    events?.addEventListener('online', onOnline);
    events?.addEventListener('focus', onFocus);
    const timer = this.env.setInterval(() => this.run('timer'), SCHEDULE_INTERVAL_MS);
    this.removeTriggers = () => {
      events?.removeEventListener('online', onOnline);
      events?.removeEventListener('focus', onFocus);
      this.env.clearInterval(timer);
    };
  }

  private dropTriggers(): void {
    this.removeTriggers?.();
    this.removeTriggers = null;
  }
}
