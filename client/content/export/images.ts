// In-site images of an exported note: fetched from the service with the login
// cookie and measured by decoding. An image that cannot be had is simply not
// embedded (the writers show a link instead); it never fails the export.

import { serviceUrl } from '../../core/api';

export interface ExportImage {
  /** The answer's type, lower-cased, without parameters. */
  type: string;
  bytes: Uint8Array;
  width: number;
  height: number;
}

/** Fetched images by their address in the body; null when not embeddable. */
export type ExportImages = ReadonlyMap<string, ExportImage | null>;

export interface ImageSources {
  /** GETs an in-site image; the default asks the service with cookies. */
  fetch?: (url: string) => Promise<Response>;
  /** Pixel size of image bytes; the default decodes them in the page. */
  decodeSize?: (bytes: Uint8Array, type: string) => Promise<{ width: number; height: number } | null>;
}

const IN_SITE_IMAGE = /\/api\/attachments\/([0-9a-fA-F-]{36})/;

/** The service address to fetch for an image address, or null for any other image. */
export function inSiteImageUrl(src: string): string | null {
  const match = IN_SITE_IMAGE.exec(src);
  return match ? serviceUrl(`/api/attachments/${match[1]}`) : null;
}

async function decodeInPage(bytes: Uint8Array, type: string): Promise<{ width: number; height: number } | null> {
  if (typeof createImageBitmap !== 'function') return null;
  const bitmap = await createImageBitmap(new Blob([bytes as BlobPart], { type }));
  try {
    return { width: bitmap.width, height: bitmap.height };
  } finally {
    bitmap.close();
  }
}

async function loadImage(url: string, sources: ImageSources): Promise<ExportImage | null> {
  try {
    const response = await (sources.fetch ?? ((address) => fetch(address, { credentials: 'include' })))(url);
    if (!response.ok) return null;
    const type = (response.headers.get('Content-Type') ?? '').split(';')[0].trim().toLowerCase();
    const bytes = new Uint8Array(await response.arrayBuffer());
    const size = await (sources.decodeSize ?? decodeInPage)(bytes, type);
    if (!size || !(size.width > 0) || !(size.height > 0)) return null;
    return { type, bytes, width: size.width, height: size.height };
  } catch {
    return null;
  }
}

/** Fetches every in-site image among the addresses (each address once). */
export async function fetchExportImages(addresses: string[], sources: ImageSources = {}): Promise<ExportImages> {
  const images = new Map<string, ExportImage | null>();
  const unique = [...new Set(addresses)];
  await Promise.all(
    unique.map(async (src) => {
      const url = inSiteImageUrl(src);
      images.set(src, url ? await loadImage(url, sources) : null);
    }),
  );
  return images;
}

/** Width and height for an image no wider than `maxWidth` (whole, at least 1). */
export function scaledSize(image: { width: number; height: number }, maxWidth: number): { width: number; height: number } {
  const scale = Math.min(1, maxWidth / image.width);
  return {
    width: Math.max(1, Math.round(image.width * scale)),
    height: Math.max(1, Math.round(image.height * scale)),
  };
}
