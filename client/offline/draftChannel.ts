// Tabs of one browser share the offline store, and a note keeps one draft:
// when one tab queues a note's text, another tab editing the same note would
// otherwise go on over a draft that no longer holds its own text. Every
// queued draft is announced to the other tabs, which decide what their
// editor shows (see the main window).

import type { DraftRecord } from './types';

const CHANNEL_NAME = 'mellora-drafts';
const thisTab = typeof crypto !== 'undefined' && crypto.randomUUID ? crypto.randomUUID() : String(Math.random());

interface DraftAnnouncement {
  tab: string;
  account: string;
  draft: DraftRecord;
}

let channel: BroadcastChannel | null = null;

function openChannel(): BroadcastChannel | null {
  if (!channel && typeof BroadcastChannel !== 'undefined') channel = new BroadcastChannel(CHANNEL_NAME);
  return channel;
}

/** Tells the other tabs that `draft` is now the account's queued draft of its note. */
export function announceDraft(account: string, draft: DraftRecord): void {
  try {
    openChannel()?.postMessage({ tab: thisTab, account, draft } satisfies DraftAnnouncement);
  } catch (error) {
    console.warn('announcing a draft failed', error);
  }
}

/** Runs `handler` for each draft another tab queued; returns the unsubscribe. */
export function onDraftFromOtherTab(handler: (account: string, draft: DraftRecord) => void): () => void {
  const ch = openChannel();
  if (!ch) return () => {};
  const listener = (event: MessageEvent) => {
    const message = event.data as Partial<DraftAnnouncement> | null;
    if (!message || message.tab === thisTab || typeof message.account !== 'string' || !message.draft) return;
    handler(message.account, message.draft);
  };
  ch.addEventListener('message', listener);
  return () => ch.removeEventListener('message', listener);
}
