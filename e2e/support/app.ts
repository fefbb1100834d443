import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { expect } from 'vitest';
import type { BrowserContext, Page, Route } from 'playwright-core';
import type { RunningService } from './service';

// The main application against the real service: service calls made by the
// test itself, the page served while the service is down, a session cookie.

const dist = path.resolve(import.meta.dirname, '../../dist');
const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.otf': 'font/otf',
  '.webmanifest': 'application/manifest+json',
};

export interface Note {
  id: string;
  title: string;
  body_md: string;
  note_date: string;
  rev: number;
  deleted_at: string | null;
}

/** Today in the browser's time zone (the contexts run in Asia/Shanghai). */
export function today(): string {
  return new Intl.DateTimeFormat('en-CA', { timeZone: 'Asia/Shanghai' }).format(new Date());
}

/** A service call with the given session cookie; throws on a refusal. */
export async function api<T>(service: RunningService, cookie: string, method: string, p: string, body?: unknown): Promise<T> {
  const res = await fetch(`${service.origin}${p}`, {
    method,
    headers: { 'Content-Type': 'application/json', Cookie: cookie },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${method} ${p}: ${res.status} ${await res.text()}`);
  return (res.status === 204 ? undefined : await res.json()) as T;
}

export function createNote(service: RunningService, cookie: string, title: string, body_md: string): Promise<Note> {
  return api<Note>(service, cookie, 'POST', '/api/notes', { title, body_md, note_date: today(), client_draft_id: crypto.randomUUID() });
}

export async function setAutosaveInterval(service: RunningService, cookie: string, seconds: number): Promise<void> {
  const me = await api<{ editor_preferences: Record<string, unknown> }>(service, cookie, 'GET', '/api/auth/me');
  await api(service, cookie, 'PUT', '/api/auth/editor-preferences', {
    ...me.editor_preferences,
    auto_save_interval_seconds: seconds,
    style_history: [],
  });
}

/** The notes of today and of the day before (a test may run across midnight in Shanghai). */
export async function recentDayNotes(service: RunningService, cookie: string): Promise<Note[]> {
  const now = new Date();
  const days = [new Date(now.getTime() - 86_400_000), now].map((d) =>
    new Intl.DateTimeFormat('en-CA', { timeZone: 'Asia/Shanghai' }).format(d),
  );
  const lists = await Promise.all(days.map((day) => api<Note[]>(service, cookie, 'GET', `/api/notes?note_date=${day}`)));
  return lists.flat();
}

/** The words of a stored body without the text-style spans the editor puts around typed text. */
export function words(body: string): string {
  return body.replace(/<span\b[^>]*>|<\/span>/g, '');
}

/**
 * Serves the page's own files from dist/ whatever the service's state, as
 * the offline web app's cache does; /api/ still goes to the service.
 */
export async function servePageFromDist(context: BrowserContext, service: RunningService): Promise<void> {
  await context.route(`${service.origin}/**`, async (route: Route) => {
    const url = new URL(route.request().url());
    // A closing page may already have dropped the request.
    if (url.pathname.startsWith('/api/')) return route.continue().catch(() => {});
    const file = url.pathname === '/' ? 'index.html' : url.pathname.slice(1);
    const full = path.join(dist, path.normalize(file));
    let body: Buffer;
    let name = full;
    try {
      body = await readFile(full);
    } catch {
      name = path.join(dist, 'index.html');
      body = await readFile(name);
    }
    await route.fulfill({ status: 200, body, contentType: TYPES[path.extname(name)] ?? 'application/octet-stream' }).catch(() => {});
  });
}

/** Puts a session cookie (as returned by apiLogin) into the context. */
export async function useSessionCookie(context: BrowserContext, service: RunningService, cookie: string): Promise<void> {
  const expires = Math.floor(Date.now() / 1000) + 86_400;
  await context.addCookies(
    cookie.split('; ').map((pair) => {
      const at = pair.indexOf('=');
      return { name: pair.slice(0, at), value: pair.slice(at + 1), url: service.origin, expires };
    }),
  );
}

export async function openMain(page: Page, service: RunningService): Promise<void> {
  await page.goto(service.origin);
  await page.getByRole('navigation', { name: '笔记视图' }).waitFor();
}

export async function openFromRecent(page: Page, title: string): Promise<void> {
  await page.getByRole('button', { name: '最近修改' }).click();
  await page.getByRole('region', { name: '最近修改' }).getByRole('button', { name: new RegExp(title) }).first().click();
  await page.waitForFunction(
    (t) => (document.querySelector('input[aria-label="笔记标题"]') as HTMLInputElement | null)?.value === t,
    title,
  );
}

/**
 * Waits until the store `store` of the page's full local copy
 * ("mellora-fullsync") holds a record whose `field` contains `text`.
 */
export async function fullCopyHolds(page: Page, store: string, field: string, text: string): Promise<void> {
  const holds = () =>
    page.evaluate(
      ([name, key, wanted]) =>
        new Promise<boolean>((resolve) => {
          const open = indexedDB.open('mellora-fullsync');
          open.onerror = () => resolve(false);
          open.onsuccess = () => {
            const db = open.result;
            if (![...db.objectStoreNames].includes(name)) return resolve(false);
            const all = db.transaction(name).objectStore(name).getAll();
            all.onsuccess = () =>
              resolve((all.result as Array<Record<string, unknown>>).some((r) => String(r[key] ?? '').includes(wanted)));
            all.onerror = () => resolve(false);
          };
        }),
      [store, field, text] as const,
    );
  await expect.poll(holds, { timeout: 30_000 }).toBe(true);
}
