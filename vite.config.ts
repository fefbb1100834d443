import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { VitePWA } from 'vite-plugin-pwa';
import { exportFontDigest, exportFontPlugin } from './scripts/exportFont.js';

// Build-time deployment settings. Empty means "same origin as the page".
const API_BASE_URL = process.env.API_BASE_URL ?? '';
const PUBLIC_SHARE_ORIGIN = process.env.PUBLIC_SHARE_ORIGIN ?? '';

/**
 * The offline web app: the manifest, and the background worker /sw.js with
 * the precache list of this release. Files whose names carry a content hash
 * are listed without a revision; the others with the MD5 of their content.
 * The PDF preview worker and the export font are left to the network. The
 * page entry registers the worker itself (never in the desktop shell).
 */
function offlineWebApp() {
  return VitePWA({
    strategies: 'generateSW',
    injectRegister: false,
    filename: 'sw.js',
    manifestFilename: 'manifest.webmanifest',
    // The glob below already lists the icon and the manifest.
    includeManifestIcons: false,
    manifest: {
      name: 'Mellora',
      short_name: 'Mellora',
      description: '以日期为入口，安静记录生活与想法。',
      start_url: '/',
      scope: '/',
      display: 'standalone',
      background_color: '#f3f1eb',
      theme_color: '#f3f1eb',
      lang: 'zh-CN',
      icons: [{ src: '/pwa-icon.svg', sizes: '192x192 512x512', type: 'image/svg+xml', purpose: 'any maskable' }],
    },
    workbox: {
      globPatterns: ['**/*.{html,js,mjs,css,svg,png,webmanifest}'],
      globIgnores: ['**/pdf.worker*', 'sw.js', 'workbox-*.js'],
      // Every script module of the client is precached, the large ones too.
      maximumFileSizeToCacheInBytes: 32 * 1024 * 1024,
      dontCacheBustURLsMatching: /^assets\//,
      skipWaiting: true,
      clientsClaim: true,
      cleanupOutdatedCaches: true,
      navigateFallback: 'index.html',
      navigateFallbackDenylist: [/^\/api(?:\/|$)/, /^\/downloads(?:\/|$)/],
      ignoreURLParametersMatching: [/^utm_/, /^fbclid$/],
      inlineWorkboxRuntime: false,
      sourcemap: false,
      mode: 'production',
    },
  });
}

export default defineConfig({
  root: 'assets',
  // assets/public: files served under their own names (the application icon).
  publicDir: 'public',
  plugins: [react(), exportFontPlugin(), offlineWebApp()],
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
