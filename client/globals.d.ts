// Build-time settings injected by Vite (see vite.config.ts).
declare const __API_BASE_URL__: string;
declare const __PUBLIC_SHARE_ORIGIN__: string;
/** SHA-256 (lower-case hex) of the PDF export font that the build ships. */
declare const __EXPORT_FONT_SHA256__: string;
