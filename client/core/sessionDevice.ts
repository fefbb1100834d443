// What a sign-in tells the service about the device: a short label shown in
// the list of signed-in devices, and the device kind that sets the login's
// lifetime.

const UNKNOWN = '浏览器';

const SYSTEMS: ReadonlyArray<[RegExp, string]> = [
  [/android/i, 'Android'],
  [/iphone|ipad|ipod/i, 'iOS'],
  [/windows/i, 'Windows'],
  [/macintosh|mac os/i, 'macOS'],
  [/linux/i, 'Linux'],
];

const BROWSERS: ReadonlyArray<[RegExp, string]> = [
  [/edg\//i, 'Edge'],
  [/samsungbrowser/i, 'Samsung Internet'],
  [/firefox|fxios/i, 'Firefox'],
  [/chrome|crios/i, 'Chrome'],
  [/safari/i, 'Safari'],
];

function firstMatch(table: ReadonlyArray<[RegExp, string]>, text: string): string {
  for (const [pattern, name] of table) if (pattern.test(text)) return name;
  return UNKNOWN;
}

/** "系统 · 浏览器" from a user-agent text, at most 100 characters. */
export function deviceLabel(userAgent: string | null | undefined): string {
  if (!userAgent) return UNKNOWN;
  const label = `${firstMatch(SYSTEMS, userAgent)} · ${firstMatch(BROWSERS, userAgent)}`;
  return [...label].slice(0, 100).join('');
}

/** The label of this device. */
export function currentDeviceLabel(): string {
  return deviceLabel(typeof navigator === 'undefined' ? undefined : navigator.userAgent);
}
