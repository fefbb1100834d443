import { describe, expect, it } from 'vitest';
import { cleanFileName, fileExtension } from './fileName';

describe('cleanFileName', () => {
  const long = 'a'.repeat(300);
  it.each([
    ['plain name', 'report.pdf', 'report.pdf'],
    ['path with slashes', 'docs/2026/plan.txt', 'plan.txt'],
    ['path with backslashes', 'C:\\Users\\me\\plan.txt', 'plan.txt'],
    ['mixed separators', 'a\\b/c\\plan.txt', 'plan.txt'],
    ['control characters', 're\u0000po\u001frt\u007f\u0085.pdf', 'report.pdf'],
    ['bidi override that fakes an extension', 'invoice\u202egpj.exe', 'invoicegpj.exe'],
    ['bidi isolates', '\u2066a\u2069.txt', 'a.txt'],
    ['decomposed accents become NFC', 'Cafe\u0301.txt', 'Caf\u00e9.txt'],
    ['surrounding spaces and dots', '  ..secret.txt. . ', 'secret.txt'],
    ['only dots and spaces', ' . .. . ', 'attachment.bin'],
    ['empty', '', 'attachment.bin'],
    ['trailing slash', 'folder/', 'attachment.bin'],
    ['ideographic space trimmed', '\u3000报告.docx\u3000', '报告.docx'],
    ['long name keeps its extension', `${long}.pdf`, `${'a'.repeat(251)}.pdf`],
    ['long name without extension is cut', long, 'a'.repeat(255)],
    ['extension of 80 characters or more is not kept', `${long}.${'x'.repeat(79)}`, `${long}.${'x'.repeat(79)}`.slice(0, 255)],
  ])('%s', (_label, input, expected) => {
    expect(cleanFileName(input)).toBe(expected);
  });

  it('counts code points, never splitting a character outside the basic plane', () => {
    const name = `${'😀'.repeat(300)}.txt`;
    const cleaned = cleanFileName(name);
    expect(Array.from(cleaned)).toHaveLength(255);
    expect(cleaned.endsWith('😀.txt')).toBe(true);
  });
});

describe('fileExtension', () => {
  it.each([
    ['报告.PDF', 'pdf'],
    ['archive.tar.GZ', 'gz'],
    ['.bashrc', ''],
    ['dir.v2/readme', ''],
    ['noext', ''],
  ])('%s → %s', (name, extension) => {
    expect(fileExtension(name)).toBe(extension);
  });
});
