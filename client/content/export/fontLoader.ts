// The Chinese font embedded into exported PDFs. It is fetched only when a PDF
// export runs, checked against the digest of the font the build ships, and kept
// in the "mellora-export-assets" cache store so later exports read it locally.

export const EXPORT_FONT_PATH = '/export-fonts/Sans2.004/NotoSansCJKsc-Regular.otf';
export const EXPORT_FONT_CACHE = 'mellora-export-assets';
export const EXPORT_FONT_SHA256 = __EXPORT_FONT_SHA256__;

export const FONT_UNAVAILABLE_MESSAGE = '中文字体资源不可用，已中止导出 PDF。';
export const FONT_DIGEST_MESSAGE = '中文字体文件校验失败，已中止导出 PDF。';
export const FONT_LOAD_FAILED_MESSAGE = '中文字体资源加载失败，请检查网络或应用资源后重试。';

export interface FontSources {
  /** Page origin the font path is resolved against. */
  origin?: string;
  fetch?: (url: string) => Promise<Response>;
  /** The cache stores, or undefined where the page has none. */
  caches?: CacheStorage;
  expectedDigest?: string;
}

export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes as BufferSource));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

async function cachedFont(store: Cache | null, url: string, expected: string): Promise<Uint8Array | null> {
  if (!store) return null;
  try {
    const hit = await store.match(url);
    if (!hit) return null;
    const bytes = new Uint8Array(await hit.arrayBuffer());
    return (await sha256Hex(bytes)) === expected ? bytes : null;
  } catch {
    return null;
  }
}

async function openStore(caches: CacheStorage | undefined): Promise<Cache | null> {
  if (!caches) return null;
  try {
    return await caches.open(EXPORT_FONT_CACHE);
  } catch {
    return null;
  }
}

async function loadFont(sources: FontSources): Promise<Uint8Array> {
  try {
    const origin = sources.origin ?? globalThis.location.origin;
    const url = new URL(EXPORT_FONT_PATH, origin).href;
    const expected = (sources.expectedDigest ?? EXPORT_FONT_SHA256).toLowerCase();
    const store = await openStore(sources.caches ?? (typeof caches === 'undefined' ? undefined : caches));
    const cached = await cachedFont(store, url, expected);
    if (cached) return cached;

    const response = await (sources.fetch ?? ((address) => fetch(address, { credentials: 'same-origin' })))(url);
    if (!response.ok) throw new Error(FONT_UNAVAILABLE_MESSAGE);
    const bytes = new Uint8Array(await response.arrayBuffer());
    if ((await sha256Hex(bytes)) !== expected) throw new Error(FONT_DIGEST_MESSAGE);
    try {
      await store?.put(url, new Response(bytes as BodyInit, { headers: { 'Content-Type': 'font/otf' } }));
    } catch {
      // A full or unavailable cache only costs a fetch next time.
    }
    return bytes;
  } catch (error) {
    if (error instanceof Error && error.message.startsWith('中文字体')) throw error;
    throw new Error(FONT_LOAD_FAILED_MESSAGE, { cause: error });
  }
}

/**
 * Keeps the font bytes of one page. One load runs at a time; a successful one
 * is kept while the keeper lives, a failed one is forgotten so that the next
 * export tries again.
 */
export class ExportFontKeeper {
  private loaded: Uint8Array | null = null;
  private running: Promise<Uint8Array> | null = null;

  font(sources: FontSources = {}): Promise<Uint8Array> {
    if (this.loaded) return Promise.resolve(this.loaded);
    this.running ??= loadFont(sources).then(
      (bytes) => {
        this.loaded = bytes;
        this.running = null;
        return bytes;
      },
      (error: unknown) => {
        this.running = null;
        throw error;
      },
    );
    return this.running;
  }
}

const pageKeeper = new ExportFontKeeper();

/** The font bytes, kept for the page's lifetime once loaded. */
export function exportFont(sources: FontSources = {}): Promise<Uint8Array> {
  return pageKeeper.font(sources);
}
