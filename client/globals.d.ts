// Build-time settings injected by Vite (see vite.config.ts).
declare const __API_BASE_URL__: string;
declare const __PUBLIC_SHARE_ORIGIN__: string;
