// Files the PDF renderer asks for while it reads a document: the character
// maps behind CJK text in fonts a file does not embed (common in Chinese
// forms and statements), the standard font programs, and the image decoders.
// Each is a file of the build, served from the application's own origin and
// fetched only when a document needs it.

type Kind = 'cMapUrl' | 'standardFontDataUrl' | 'wasmUrl';

/** File name → address of the build's copy, per kind. */
export type PdfDataFiles = Record<Kind, Record<string, string>>;

function byFileName(files: Record<string, unknown>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [path, url] of Object.entries(files)) out[path.slice(path.lastIndexOf('/') + 1)] = String(url);
  return out;
}

// Vite needs each option list written out where the glob is.
function buildFiles(): PdfDataFiles {
  return {
    cMapUrl: byFileName(
      import.meta.glob('../../../node_modules/pdfjs-dist/cmaps/*.bcmap', { query: '?url&no-inline', import: 'default', eager: true }),
    ),
    standardFontDataUrl: byFileName(
      import.meta.glob(['../../../node_modules/pdfjs-dist/standard_fonts/*.pfb', '../../../node_modules/pdfjs-dist/standard_fonts/*.ttf'], {
        query: '?url&no-inline',
        import: 'default',
        eager: true,
      }),
    ),
    wasmUrl: byFileName(
      import.meta.glob('../../../node_modules/pdfjs-dist/wasm/*.wasm', { query: '?url&no-inline', import: 'default', eager: true }),
    ),
  };
}

let builtFiles: PdfDataFiles | undefined;

/** Reads one file's bytes; the default fetches the address. */
export type PdfDataRead = (url: string) => Promise<Uint8Array>;

async function fetchBytes(url: string): Promise<Uint8Array> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

/**
 * The renderer's `BinaryDataFactory`: looks a requested file up among the
 * build's copies instead of joining a name to a base address, so no request
 * ever names a file the build does not hold.
 */
export function pdfDataFactory(files: PdfDataFiles = (builtFiles ??= buildFiles()), read: PdfDataRead = fetchBytes) {
  return class BundledPdfData {
    // The renderer constructs its factory with its address options; none are used.
    constructor(_options?: unknown) {}

    async fetch({ kind, filename }: { kind: Kind; filename: string }): Promise<Uint8Array> {
      // The name comes from the document (a CMap name, say): only own entries count.
      const names = Object.hasOwn(files, kind) ? files[kind] : {};
      if (!Object.hasOwn(names, filename)) throw new Error(`PDF data not bundled: ${filename}`);
      return read(names[filename]);
    }
  };
}
