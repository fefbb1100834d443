// Items shared into the app, taken over from the Android shell and held in
// memory only until they are saved or the process ends. Items of another
// user stay in the list but are neither shown nor counted.

import { takePendingShares, type SharedItem } from '../../core/platform/shareIntake';
import { convertSharedItem, type ConvertedShare } from './convert';

export interface PendingShare {
  id: string;
  userId: string;
  payload: SharedItem;
  receivedAt: number;
  converted: ConvertedShare;
}

type Listener = () => void;

function arrivalTime(item: SharedItem, now: number): number {
  const at = item.receivedAt;
  return typeof at === 'number' && Number.isFinite(at) && at > 0 && !Number.isNaN(new Date(at).getTime()) ? at : now;
}

export class PendingShares {
  private items: PendingShare[] = [];
  private listeners = new Set<Listener>();
  private running = false;

  constructor(private readonly take: () => Promise<SharedItem[]> = takePendingShares) {}

  /** Every waiting share; the same array until the list changes. */
  all(): readonly PendingShare[] {
    return this.items;
  }

  forUser(userId: string): readonly PendingShare[] {
    return this.items.filter((item) => item.userId === userId);
  }

  remove(id: string): void {
    this.items = this.items.filter((item) => item.id !== id);
    this.emit();
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /**
   * Takes over what the shell holds for the signed-in user. Answers true when
   * something new arrived. A run while another runs is skipped (the next one
   * picks up what arrived meanwhile); a failure of the shell is ignored.
   */
  async takeOver(userId: string, now: () => number = Date.now): Promise<boolean> {
    if (this.running) return false;
    this.running = true;
    try {
      const items = await this.take();
      const at = now();
      const added: PendingShare[] = [];
      for (const payload of items) {
        const receivedAt = arrivalTime(payload, at);
        const converted = convertSharedItem(payload, receivedAt);
        if (converted) added.push({ id: crypto.randomUUID(), userId, payload, receivedAt, converted });
      }
      if (added.length === 0) return false;
      this.items = [...this.items, ...added].sort((a, b) => a.receivedAt - b.receivedAt);
      this.emit();
      return true;
    } catch {
      return false;
    } finally {
      this.running = false;
    }
  }

  private emit(): void {
    for (const listener of this.listeners) listener();
  }
}

export const pendingShares = new PendingShares();
