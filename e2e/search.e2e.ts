// Search against the real note service, compared with a brute-force scan of
// the text a reader sees: the client's plain-text rendering of each body and
// the title, matched case-insensitively with Unicode simple case folding.
// No browser: the service's answers are checked directly.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { randomUUID } from 'node:crypto';
import { highlightParts } from '../client/browse/highlight';
import { loadPlainTextParser, markdownPlainText } from '../client/content/body/plainText';
import sharedCases from '../client/content/body/plainTextCases.json';
import { apiLogin, createVerifiedAccount } from './support/account';
import { startService, type RunningService } from './support/service';

interface Seed {
  title: string;
  body: string;
  date: string;
  /** A later version of the body, written with PATCH after the create. */
  edit?: string;
}

const STYLED =
  '<span style="color: #c00000; font-size: 20px" data-default-style="true" data-explicit-font-size="true">红</span>字';

const seeds: Seed[] = [
  { title: '周会', body: `<!-- ml:indent:2 -->\n${STYLED} 会议纪要\n\n- [ ] 买菜 @memo64(5rWL)`, date: '2026-01-05' },
  {
    title: '表格',
    body: '<!-- tbl-geometry: {"cw":[[160],[72]],"rh":[null,48]} -->\n\n| 项目 | 状态 |\n| --- | --- |\n| <span style="color: #526057">数据库</span> | 完成 |',
    date: '2026-02-10',
  },
  { title: '团队', body: '今天和**服务**团队开会，讨论*服务器*迁移。', date: '2026-03-15' },
  { title: 'Link', body: 'See [Mel](https://example.com/lora)lora and <u>under</u>line ++Pl++us', date: '2026-04-01' },
  { title: 'Café 笔记', body: 'ÉCOLE, straße, Ωμέγα and ПРИВЕТ', date: '2026-05-20' },
  { title: 'code', body: 'The word `color` is code here.\n\n```\n<span style="x">raw</span>\n```', date: '2026-06-30' },
  { title: 'Fé', body: '<span style="font-size: 14px">小</span>字 ~~删除~~线', date: '2026-07-04' },
  { title: '改过的', body: '旧内容 alpha <span style="color: #c00000">旧</span>', date: '2026-08-08', edit: '新内容 beta **新**版本' },
  { title: '  spaced\t title ', body: 'a  b\u3000c', date: '2026-12-31' },
  ...sharedCases.map((c, i) => ({
    title: `案例${i}`,
    body: c.markdown,
    date: `2025-${String((i % 12) + 1).padStart(2, '0')}-${String((i % 28) + 1).padStart(2, '0')}`,
  })),
];

interface Query {
  q?: string;
  start?: string;
  end?: string;
}

const queries: Query[] = [
  // Markup words: only found where a reader sees them (code, a title).
  ...['style', 'color', 'span', '20px', 'font-size', 'ml:indent', 'tbl-geometry', 'data-default', 'memo64', '5rWL']
    .map((q) => ({ q })),
  ...['c00000', '#c00000', 'https', 'example.com', '](', '**', '++', '~~', '<', '>', '"', 'cw'].map((q) => ({ q })),
  // Words split by spans, bold, links, underline.
  ...['红字', '红字 会议', '服务团队', '服务器', 'Mellora', 'underline', 'Plus', '小字', '删除线', '数据库', '蓝小色字']
    .map((q) => ({ q })),
  // Case folding beyond ASCII, in all lengths.
  ...['FÉ', 'fé', 'CAFÉ', 'café 笔记', 'école', 'ΩΜΈΓΑ', 'привет', 'STRAßE', 'É', 'é', 'Ω'].map((q) => ({ q })),
  // Two and one characters.
  ...['会议', '红', '字', '旧', '新', 'ab', 'a', '|', '&', '[', '-'].map((q) => ({ q })),
  // Edited notes are found by their new text only; spaces collapse.
  ...['旧内容', '新内容 beta', '新版本', 'alpha', 'spaced title', 'a b c', 'a  b'].map((q) => ({ q })),
  // Date ranges, with and without text.
  { start: '2026-01-01', end: '2026-03-31' },
  { start: '2026-07-04' },
  { end: '2025-06-30' },
  { q: '字', start: '2026-01-01', end: '2026-07-04' },
  { q: 'color', end: '2025-12-31' },
  { q: '红', start: '2026-01-06' },
];

function collapse(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

/** Brute force: does the visible text of a note hold the query? */
function visibleMatch(seed: Seed, q: string): boolean {
  const needle = new RegExp(collapse(q).replace(/[.*+?^${}()|[\]\\]/g, '\\$&'), 'iu');
  const body = seed.edit ?? seed.body;
  return needle.test(collapse(seed.title)) || needle.test(markdownPlainText(body));
}

function expected(query: Query): string[] {
  return seeds
    .filter(
      (s) =>
        (!query.q || visibleMatch(s, query.q)) &&
        (!query.start || s.date >= query.start) &&
        (!query.end || s.date <= query.end),
    )
    .map((s) => s.title)
    .sort();
}

let service: RunningService;
let cookie: string;

async function api(method: string, path: string, body?: unknown): Promise<any> {
  const res = await fetch(`${service.origin}${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', Cookie: cookie },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${text}`);
  return JSON.parse(text);
}

async function search(query: Query): Promise<{ total: number; titles: string[] }> {
  const params = new URLSearchParams({ limit: '200', offset: '0' });
  if (query.q) params.set('q', query.q);
  if (query.start) params.set('start_date', query.start);
  if (query.end) params.set('end_date', query.end);
  const page = await api('GET', `/api/notes/search?${params}`);
  return { total: page.total, titles: page.items.map((n: { title: string }) => n.title).sort() };
}

beforeAll(async () => {
  // The reader's text is the exact rendering, which a page shows once the
  // Markdown reader has loaded (shortly after its first screen).
  await loadPlainTextParser();
  service = await startService();
  cookie = await apiLogin(service, await createVerifiedAccount(service));
  for (const seed of seeds) {
    const note = await api('POST', '/api/notes', {
      title: seed.title,
      body_md: seed.body,
      note_date: seed.date,
      client_draft_id: randomUUID(),
    });
    if (seed.edit !== undefined) {
      await api('PATCH', `/api/notes/${note.id}`, {
        expected_rev: note.rev,
        completion_date: seed.date,
        title: seed.title,
        body_md: seed.edit,
        note_date: seed.date,
      });
    }
  }
  // Titles are trimmed by the service; the scan sees what is stored.
  for (const seed of seeds) seed.title = seed.title.trim();
});

afterAll(async () => {
  await service?.stop();
});

describe('search matches the visible text', () => {
  it.each(queries.map((q) => [JSON.stringify(q), q] as const))('%s', async (_label, query) => {
    const want = expected(query);
    const got = await search(query);
    expect(got.titles).toEqual(want);
    expect(got.total).toBe(want.length);
  });

  it('finds no note through markup alone', async () => {
    for (const q of ['style', 'span', 'font-size', 'ml:indent', 'tbl-geometry', 'memo64', 'data-default']) {
      const hits = (await search({ q })).titles;
      // Only notes whose visible text or title holds the word (code, a shared case) may answer.
      for (const title of hits) expect(visibleMatch(seeds.find((s) => s.title === title)!, q), `${q} → ${title}`).toBe(true);
    }
    expect((await search({ q: '20px' })).titles).toEqual([]);
  });

  it('highlights in the shown text exactly where the service matched', async () => {
    for (const { q } of queries) {
      if (!q) continue;
      const hits = new Set((await search({ q })).titles);
      for (const seed of seeds) {
        const shown = [seed.title, markdownPlainText(seed.edit ?? seed.body)];
        const marked = shown.some((text) => highlightParts(text, q).some((p) => p.match));
        expect(marked, `${q} in ${seed.title}`).toBe(hits.has(seed.title));
      }
    }
  });
});
