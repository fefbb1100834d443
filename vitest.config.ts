import { defineConfig } from 'vitest/config';
import { exportFontDigest } from './scripts/exportFont.js';

export default defineConfig({
  define: {
    __API_BASE_URL__: JSON.stringify(''),
    __PUBLIC_SHARE_ORIGIN__: JSON.stringify(''),
    __EXPORT_FONT_SHA256__: JSON.stringify(exportFontDigest()),
  },
  test: {
    include: ['client/**/*.test.ts', 'client/**/*.test.tsx'],
    environment: 'node',
    // The PDF, DOCX and font cases are CPU-bound; on a busy two-core machine
    // they take several times the default five seconds.
    testTimeout: 30_000,
  },
});
