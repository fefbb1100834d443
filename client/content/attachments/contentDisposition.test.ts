import { describe, expect, it } from 'vitest';
import { fileNameFromContentDisposition } from './contentDisposition';

describe('fileNameFromContentDisposition', () => {
  it.each([
    ['filename* wins over filename', `attachment; filename="x.pdf"; filename*=UTF-8''%E6%8A%A5%E5%91%8A.pdf`, '报告.pdf'],
    ['filename* first', `attachment; filename*=utf-8''%E6%8A%A5%E5%91%8A.pdf; filename="x.pdf"`, '报告.pdf'],
    ['filename* with a language', `attachment; filename*=UTF-8'zh-CN'%E6%8A%A5.txt`, '报.txt'],
    ['filename* in another charset falls back', `attachment; filename*=iso-8859-1''caf%E9.txt; filename="cafe.txt"`, 'cafe.txt'],
    ['empty filename* falls back', `attachment; filename*=UTF-8''; filename="x.pdf"`, 'x.pdf'],
    ['malformed percent escape falls back', `attachment; filename*=UTF-8''%E6%8A; filename="x.pdf"`, 'x.pdf'],
    ['quoted with escapes and a semicolon', 'attachment; filename="a \\"quoted\\"; name.txt"', 'a "quoted"; name.txt'],
    ['bare token', 'inline; filename=plain.txt', 'plain.txt'],
    ['the name is cleaned', `attachment; filename*=UTF-8''..%2F..%2Fetc%2Fpasswd`, 'passwd'],
    ['parameter names in any case', 'attachment; FILENAME="Upper.txt"', 'Upper.txt'],
    ['no name: fallback', 'attachment', '链接文字.docx'],
  ])('%s', (_label, header, expected) => {
    expect(fileNameFromContentDisposition(header, '链接文字.docx')).toBe(expected);
  });

  it('uses "attachment" without header or fallback, and cleans the fallback', () => {
    expect(fileNameFromContentDisposition(null, '')).toBe('attachment');
    expect(fileNameFromContentDisposition(undefined, 'a/b/c.txt')).toBe('c.txt');
  });
});
