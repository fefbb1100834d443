// The browser footer with the site's public registration records. Every
// value is a deployment setting given at build time (VITE_SITE_* variables);
// a record without its number is left out, and without any the footer is not
// shown. The desktop and Android shells never show it.

export interface FilingSettings {
  icpNumber: string;
  icpUrl: string;
  policeNumber: string;
  policeUrl: string;
  policeEmblem: string;
}

function setting(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

export function filingSettings(): FilingSettings {
  const env = (import.meta as ImportMeta & { env?: Record<string, unknown> }).env ?? {};
  return {
    icpNumber: setting(env.VITE_SITE_ICP_NUMBER),
    icpUrl: setting(env.VITE_SITE_ICP_URL),
    policeNumber: setting(env.VITE_SITE_POLICE_NUMBER),
    policeUrl: setting(env.VITE_SITE_POLICE_URL),
    policeEmblem: setting(env.VITE_SITE_POLICE_EMBLEM),
  };
}

export function hasFooter(s: FilingSettings, browser: boolean): boolean {
  return browser && (s.icpNumber !== '' || s.policeNumber !== '');
}

export function SiteFooter({ settings }: { settings: FilingSettings }) {
  return (
    <footer className="ml-site-footer">
      {settings.icpNumber ? (
        <a href={settings.icpUrl || undefined} target="_blank" rel="noopener noreferrer">
          {settings.icpNumber}
        </a>
      ) : null}
      {settings.policeNumber ? (
        <a href={settings.policeUrl || undefined} target="_blank" rel="noopener noreferrer">
          {settings.policeEmblem ? <img src={settings.policeEmblem} width={20} height={20} alt="" /> : null}
          {settings.policeNumber}
        </a>
      ) : null}
    </footer>
  );
}
