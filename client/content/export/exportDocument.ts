// Export of the open note as PDF, Word or Markdown: the formats, the file names,
// and the road from the body to finished bytes.

import type { HeadingNumbering } from '../../core/preferences';
import { serviceUrl } from '../../core/api';
import { exportCleanMarkdown } from '../body/plainText';
import { cleanFileName } from '../attachments/fileName';
import { headingNumberer } from './headingNumbers';
import { fetchExportImages, type ExportImages, type ImageSources } from './images';
import { imagesOf, readExportBlocks, type Block } from './model';
import { applyBodyMerges } from './tableMerges';

export type ExportFormat = 'pdf' | 'docx' | 'markdown';

export const EXPORT_FORMATS: { format: ExportFormat; label: string }[] = [
  { format: 'pdf', label: 'PDF（内嵌中文字体）' },
  { format: 'docx', label: 'Word（.docx）' },
  { format: 'markdown', label: 'Markdown（.md）' },
];

const EXTENSIONS: Record<ExportFormat, string> = { pdf: '.pdf', docx: '.docx', markdown: '.md' };

export const EXPORT_TYPES: Record<ExportFormat, string> = {
  pdf: 'application/pdf',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  markdown: 'text/markdown',
};

export const UNTITLED_NOTE = '未命名笔记';
/** Widest embedded image: pixels in Word, points in PDF. */
export const MAX_IMAGE_WIDTH = 440;
export const ORDERED_LIST_REFERENCE = 'export-ordered-list';
export const PDF_FONT_NAME = 'NotoSansCJKsc';

export function exportTitle(title: string): string {
  return title.trim() || UNTITLED_NOTE;
}

export function exportFileName(title: string, format: ExportFormat): string {
  return cleanFileName(exportTitle(title) + EXTENSIONS[format]);
}

/**
 * A link target: an address beginning with "/api/" is resolved against the service
 * origin, any other against the page address; one that does not parse stays as written.
 */
export function resolveLinkTarget(address: string, pageAddress: string | undefined): string {
  try {
    if (address.startsWith('/api/')) {
      const onService = serviceUrl(address);
      return new URL(onService, pageAddress ?? onService).href;
    }
    return pageAddress ? new URL(address, pageAddress).href : new URL(address).href;
  } catch {
    return address;
  }
}

/** What the DOCX and PDF writers receive. */
export interface ExportInput {
  title: string;
  blocks: Block[];
  images: ExportImages;
  numberHeading: (level: number) => string;
  resolveLink: (address: string) => string;
}

export interface ExportNote {
  title: string;
  /** The body as the editor holds it (unsaved edits included). */
  bodyMarkdown: string;
  headingNumbering: HeadingNumbering | null;
}

export interface PrepareOptions {
  images?: ImageSources;
  pageAddress?: string;
}

/** Reads the cleaned body and fetches its in-site images. */
export async function prepareExport(note: ExportNote, options: PrepareOptions = {}): Promise<ExportInput> {
  const blocks = readExportBlocks(exportCleanMarkdown(note.bodyMarkdown));
  applyBodyMerges(blocks, note.bodyMarkdown);
  const images = await fetchExportImages(imagesOf(blocks), options.images);
  const pageAddress = options.pageAddress ?? (typeof location === 'undefined' ? undefined : location.href);
  return {
    title: exportTitle(note.title),
    blocks,
    images,
    numberHeading: headingNumberer(note.headingNumbering),
    resolveLink: (address) => resolveLinkTarget(address, pageAddress),
  };
}

/** The Markdown export: the cleaned body as UTF-8. */
export function buildMarkdown(note: ExportNote): Uint8Array {
  return new TextEncoder().encode(exportCleanMarkdown(note.bodyMarkdown));
}
