// Builds small one-page PDFs for the preview tests, with the cross-reference
// offsets computed so that any reader accepts them.

/** A Helvetica font (one every reader has) named /F1 on the page. */
const LATIN_FONT = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>';

/**
 * A Chinese font the file does not embed, with text encoded as UCS-2 code
 * units through the predefined UniGB-UCS2-H map: readable only with that map.
 */
const CJK_FONT = [
  '<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UCS2-H /DescendantFonts [7 0 R] >>',
  '<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light /CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 4 >> /FontDescriptor 8 0 R >>',
  '<< /Type /FontDescriptor /FontName /STSong-Light /Flags 6 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>',
];

function ucs2Hex(text: string): string {
  return Array.from(text, (c) => c.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0')).join('');
}

export interface PdfLines {
  /** A line of ASCII text in Helvetica. */
  latin?: string;
  /** A line of Chinese (BMP characters) in the non-embedded font. */
  chinese?: string;
}

/** An A4 page with up to two lines of text. */
export function makePdf(lines: PdfLines): Uint8Array {
  const shown: string[] = [];
  if (lines.latin !== undefined) shown.push(`BT /F1 24 Tf 72 760 Td (${lines.latin}) Tj ET`);
  if (lines.chinese !== undefined) shown.push(`BT /F2 24 Tf 72 720 Td <${ucs2Hex(lines.chinese)}> Tj ET`);
  const stream = shown.join(' ');
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>',
    `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`,
    LATIN_FONT,
    ...CJK_FONT,
  ];
  let pdf = '%PDF-1.4\n';
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(pdf.length);
    pdf += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) pdf += `${String(offset).padStart(10, '0')} 00000 n \n`;
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  // Every character above is ASCII, so its code is its byte.
  return Uint8Array.from(pdf, (c) => c.charCodeAt(0));
}
