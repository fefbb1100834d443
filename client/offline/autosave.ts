import { useEffect, useRef } from 'react';
import { AUTOSAVE_FAILED, AUTOSAVE_RUNNING } from './save';

/** Views in which autosave never runs. */
const NO_AUTOSAVE_VIEWS = new Set(['trash', 'todos', 'board']);

/** What the main window publishes to the autosave timer. */
export interface AutosaveFacts {
  dirty: boolean;
  /** A create, update, delete or restore is in flight. */
  saving: boolean;
  hasConflict: boolean;
  view: string;
}

/** Whether a tick should save now. */
export function shouldAutosave(facts: AutosaveFacts, running: boolean): boolean {
  return facts.dirty && !facts.saving && !facts.hasConflict && !NO_AUTOSAVE_VIEWS.has(facts.view) && !running;
}

/** The status line before any save set an outcome. */
export function autosaveIdleText(intervalSeconds: number | null | undefined): string {
  return intervalSeconds ? `每 ${intervalSeconds} 秒自动保存` : '';
}

export interface AutosaveOptions {
  /** `editor_preferences.auto_save_interval_seconds`; no timer when absent or 0. */
  intervalSeconds: number | null | undefined;
  account: string | null;
  facts: AutosaveFacts;
  /** Runs the save as an autosave (see saveNote). */
  save: (auto: true) => Promise<void>;
  setStatus: (text: string) => void;
}

/**
 * Autosave on the user's interval. The timer restarts when the interval or
 * the account changes; each tick reads the latest facts.
 */
export function useAutosave({ intervalSeconds, account, facts, save, setStatus }: AutosaveOptions): void {
  const latest = useRef({ facts, save, setStatus });
  latest.current = { facts, save, setStatus };
  const running = useRef(false);

  useEffect(() => {
    if (!intervalSeconds || intervalSeconds <= 0 || !account) return;
    const tick = async () => {
      const { facts: now, save: run, setStatus: status } = latest.current;
      if (!shouldAutosave(now, running.current)) return;
      running.current = true;
      status(AUTOSAVE_RUNNING);
      try {
        await run(true);
      } catch (error) {
        console.warn('autosave failed', error);
        status(AUTOSAVE_FAILED);
      } finally {
        running.current = false;
      }
    };
    const timer = setInterval(() => void tick(), intervalSeconds * 1000);
    return () => clearInterval(timer);
  }, [intervalSeconds, account]);
}
