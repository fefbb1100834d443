// The small file-kind icon shown in front of attachment links.

export type FileKind =
  | 'pdf'
  | 'word'
  | 'spreadsheet'
  | 'presentation'
  | 'image'
  | 'text'
  | 'archive'
  | 'generic';

export interface FileKindInfo {
  readonly label: string;
  readonly kind: FileKind;
}

const KINDS: Record<string, FileKindInfo> = {
  pdf: { label: 'PDF', kind: 'pdf' },
  doc: { label: 'DOC', kind: 'word' },
  docx: { label: 'DOCX', kind: 'word' },
  odt: { label: 'ODT', kind: 'word' },
  xls: { label: 'XLS', kind: 'spreadsheet' },
  xlsx: { label: 'XLSX', kind: 'spreadsheet' },
  ods: { label: 'ODS', kind: 'spreadsheet' },
  csv: { label: 'CSV', kind: 'spreadsheet' },
  ppt: { label: 'PPT', kind: 'presentation' },
  pptx: { label: 'PPTX', kind: 'presentation' },
  odp: { label: 'ODP', kind: 'presentation' },
  png: { label: 'PNG', kind: 'image' },
  jpg: { label: 'JPG', kind: 'image' },
  jpeg: { label: 'JPG', kind: 'image' },
  gif: { label: 'GIF', kind: 'image' },
  webp: { label: 'WEBP', kind: 'image' },
  bmp: { label: 'BMP', kind: 'image' },
  txt: { label: 'TXT', kind: 'text' },
  md: { label: 'MD', kind: 'text' },
  rtf: { label: 'RTF', kind: 'text' },
  zip: { label: 'ZIP', kind: 'archive' },
};

const GENERIC: FileKindInfo = { label: 'FILE', kind: 'generic' };

/** Lower-cased extension of a file name (after the last "/" or "\"); a leading dot does not count. */
export function fileExtension(name: string): string {
  const base = name.slice(Math.max(name.lastIndexOf('/'), name.lastIndexOf('\\')) + 1);
  const dot = base.lastIndexOf('.');
  return dot > 0 ? base.slice(dot + 1).toLowerCase() : '';
}

export function fileKindOf(name: string): FileKindInfo {
  return KINDS[fileExtension(name)] ?? GENERIC;
}

/** Whether opening the attachment shows a preview (PDF and DOCX) rather than downloading it. */
export function opensPreview(name: string): boolean {
  const ext = fileExtension(name);
  return ext === 'pdf' || ext === 'docx';
}
