import { afterEach, describe, expect, it } from 'vitest';
import { freshOfflineDb } from './testing/setup';
import { enqueueDraft } from './drafts';
import { onDraftFromOtherTab } from './draftChannel';

// Another tab of the browser: a channel of the same name outside this module.
let otherTab: BroadcastChannel | null = null;
afterEach(() => otherTab?.close());

describe('drafts and the other tabs', () => {
  it('announces every queued draft to the other tabs, and hears theirs', async () => {
    freshOfflineDb();
    otherTab = new BroadcastChannel('mellora-drafts');
    const heard = new Promise<{ account: string; body: string }>((resolve) => {
      otherTab!.onmessage = (event) => resolve({ account: event.data.account, body: event.data.draft.payload.body_md });
    });
    await enqueueDraft('a', 'n1', 3, null, { title: 't', body_md: '这个标签页的文字', note_date: '2026-01-05' });
    expect(await heard).toEqual({ account: 'a', body: '这个标签页的文字' });

    const received = new Promise<string>((resolve) => {
      const stop = onDraftFromOtherTab((account, draft) => {
        stop();
        resolve(`${account}:${draft.payload.body_md}`);
      });
    });
    otherTab.postMessage({ tab: 'other', account: 'a', draft: { payload: { body_md: '另一个标签页' } } });
    expect(await received).toBe('a:另一个标签页');
  });
});
