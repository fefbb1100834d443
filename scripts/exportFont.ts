// The PDF export font as the client build ships it: where it lies in the source tree,
// where it is served, and the SHA-256 that the client checks it against.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const ROOT = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
export const EXPORT_FONT_DIR = 'export-fonts/Sans2.004';
export const EXPORT_FONT_FILES = ['NotoSansCJKsc-Regular.otf', 'OFL.txt', 'NOTICE'];
const SOURCE_DIR = path.join(ROOT, 'assets', EXPORT_FONT_DIR);

/** The font's SHA-256 as recorded in its NOTICE (the extraction script checks the file against it). */
export function exportFontDigest(): string {
  const found = readFileSync(path.join(SOURCE_DIR, 'NOTICE'), 'utf8').match(/\b[0-9a-f]{64}\b/g);
  if (!found || found.length !== 1) throw new Error('export font NOTICE must hold exactly one SHA-256');
  return found[0];
}

/** Extracts the font when it is missing or stale (a no-op when it is in place). */
export function ensureExportFont(): void {
  execFileSync('/usr/bin/python3', [path.join(ROOT, 'scripts', 'extract-export-font.py')], { stdio: 'inherit' });
}

/** Vite plugin: copies the font with its licence and notice into the build output. */
export function exportFontPlugin() {
  return {
    name: 'mellora-export-font',
    apply: 'build' as const,
    buildStart() {
      ensureExportFont();
    },
    generateBundle(this: { emitFile(file: { type: 'asset'; fileName: string; source: Uint8Array }): string }) {
      for (const name of EXPORT_FONT_FILES) {
        this.emitFile({
          type: 'asset',
          fileName: `${EXPORT_FONT_DIR}/${name}`,
          source: readFileSync(path.join(SOURCE_DIR, name)),
        });
      }
    },
  };
}
