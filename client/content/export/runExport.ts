// Runs one export: builds the chosen format and hands the bytes to the file delivery.
// The DOCX and PDF writers are loaded only when such an export runs.

import { deliverFile, type DeliveredFile, type FileDeliveryResult } from '../../core/platform/fileDelivery';
import { exportFont, type FontSources } from './fontLoader';
import type { ImageSources } from './images';
import {
  EXPORT_TYPES,
  buildMarkdown,
  exportFileName,
  prepareExport,
  type ExportFormat,
  type ExportNote,
} from './exportDocument';

export interface ExportOptions {
  deliver?: (file: DeliveredFile) => Promise<FileDeliveryResult>;
  images?: ImageSources;
  font?: FontSources;
  pageAddress?: string;
}

/** The finished file of an export (no delivery). */
export async function buildExportFile(note: ExportNote, format: ExportFormat, options: ExportOptions = {}): Promise<DeliveredFile> {
  const filename = exportFileName(note.title, format);
  const type = EXPORT_TYPES[format];
  if (format === 'markdown') return { filename, type, bytes: buildMarkdown(note) };
  if (format === 'pdf') {
    // The font first: without it there is no PDF, so nothing else is fetched.
    const font = await exportFont(options.font);
    const [input, { buildPdf }] = await Promise.all([prepareExport(note, options), import('./pdfExport')]);
    return { filename, type, bytes: await buildPdf(input, font) };
  }
  const [input, { buildDocx }] = await Promise.all([prepareExport(note, options), import('./docxExport')]);
  return { filename, type, bytes: await buildDocx(input) };
}

/** Builds an export and delivers it: "saved", or "cancelled" when the user closed the save dialog. */
export async function runExport(note: ExportNote, format: ExportFormat, options: ExportOptions = {}): Promise<FileDeliveryResult> {
  const file = await buildExportFile(note, format, options);
  return (options.deliver ?? deliverFile)(file);
}
