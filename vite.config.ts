import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { exportFontDigest, exportFontPlugin } from './scripts/exportFont.js';

// Build-time deployment settings. Empty means "same origin as the page".
const API_BASE_URL = process.env.API_BASE_URL ?? '';
const PUBLIC_SHARE_ORIGIN = process.env.PUBLIC_SHARE_ORIGIN ?? '';

export default defineConfig({
  root: 'assets',
  publicDir: false,
  plugins: [react(), exportFontPlugin()],
  define: {
    __API_BASE_URL__: JSON.stringify(API_BASE_URL),
    __PUBLIC_SHARE_ORIGIN__: JSON.stringify(PUBLIC_SHARE_ORIGIN),
    __EXPORT_FONT_SHA256__: JSON.stringify(exportFontDigest()),
  },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    assetsDir: 'assets',
  },
});
