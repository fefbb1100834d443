import { describe, expect, it } from 'vitest';
import {
  ATTACHMENT_TOO_LARGE_MESSAGE,
  checkAttachment,
  checkPastedImage,
  EMPTY_FILE_MESSAGE,
  PASTED_IMAGE_SIZE_MESSAGE,
  PASTED_IMAGE_TYPE_MESSAGE,
  TYPE_MISMATCH_MESSAGE,
} from './checks';
import { contentTypeForName, previewKindOf } from './fileTypes';
import { MAX_ATTACHMENT_BYTES } from './limits';

const MiB20 = 20 * 1024 * 1024;

describe('type table', () => {
  it.each([
    ['报告.PDF', 'application/pdf'],
    ['a.JPEG', 'image/jpeg'],
    ['a.jpg', 'image/jpeg'],
    ['sheet.xlsx', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet'],
    ['notes.md', 'text/markdown'],
    ['data.xyz', 'application/octet-stream'],
    ['noextension', 'application/octet-stream'],
  ])('%s uploads as %s', (name, type) => {
    expect(contentTypeForName(name)).toBe(type);
  });
});

describe('checkAttachment', () => {
  it.each([
    ['exact type', 'report.pdf', 'application/pdf', undefined],
    ['type reported in other case and spaces', 'report.pdf', ' Application/PDF ', undefined],
    ['empty reported type', 'report.pdf', '', undefined],
    ['octet-stream fits any known extension', 'sheet.xlsx', 'application/octet-stream', undefined],
    ['markdown reported as plain text', 'a.md', 'text/plain', undefined],
    ['pjpeg alias', 'photo.JPG', 'image/pjpeg', undefined],
    ['rtf alias', 'letter.rtf', 'text/rtf', undefined],
    ['zip aliases', 'a.zip', 'application/x-zip-compressed', undefined],
    ['multipart zip alias', 'a.zip', 'multipart/x-zip', undefined],
    ['unknown extension is not type-checked', 'data.xyz', 'image/png', undefined],
    ['jpg reported as png', 'photo.jpg', 'image/png', TYPE_MISMATCH_MESSAGE],
    ['txt alias does not apply to csv', 'a.csv', 'text/plain', TYPE_MISMATCH_MESSAGE],
    ['aliases belong to their extension only', 'a.png', 'image/pjpeg', TYPE_MISMATCH_MESSAGE],
    ['the cleaned name decides', 'x.pdf/photo.jpg', 'application/pdf', TYPE_MISMATCH_MESSAGE],
  ])('%s', (_label, name, type, expected) => {
    expect(checkAttachment({ name, type, size: 10 })).toBe(expected);
  });

  it.each([
    [0, EMPTY_FILE_MESSAGE],
    [-1, EMPTY_FILE_MESSAGE],
    [1, undefined],
    [MiB20, undefined],
    [MiB20 + 1, ATTACHMENT_TOO_LARGE_MESSAGE],
  ])('size %d', (size, expected) => {
    expect(MAX_ATTACHMENT_BYTES).toBe(MiB20);
    expect(checkAttachment({ name: 'a.bin', type: '', size })).toBe(expected);
  });

  it('reports the size before a type mismatch', () => {
    expect(checkAttachment({ name: 'photo.jpg', type: 'image/png', size: 0 })).toBe(EMPTY_FILE_MESSAGE);
  });
});

describe('checkPastedImage', () => {
  it.each([
    ['image/png', 100, undefined],
    ['image/webp', MiB20, undefined],
    ['IMAGE/GIF', 100, undefined],
    ['image/jpeg', MiB20 + 1, PASTED_IMAGE_SIZE_MESSAGE],
    ['image/jpeg', 0, PASTED_IMAGE_SIZE_MESSAGE],
    ['image/bmp', 100, PASTED_IMAGE_TYPE_MESSAGE],
    ['image/svg+xml', 100, PASTED_IMAGE_TYPE_MESSAGE],
    ['', 100, PASTED_IMAGE_TYPE_MESSAGE],
  ])('%s of %d bytes', (type, size, expected) => {
    expect(checkPastedImage({ type, size })).toBe(expected);
  });
});

describe('previewKindOf', () => {
  it.each([
    ['a.PNG', 'image'],
    ['a.bmp', 'image'],
    ['a.Pdf', 'pdf'],
    ['a.docx', 'docx'],
    ['a.doc', 'download'],
    ['a.html', 'download'],
    ['pdf', 'download'],
  ])('%s → %s', (name, kind) => {
    expect(previewKindOf(name)).toBe(kind);
  });
});
