// Values that a text-style span may carry. The size list is the one the
// preference records allow; anything else is dropped when a span is read.

export const ALLOWED_FONT_SIZES: readonly number[] = [12, 14, 16, 18, 20, 22, 24, 28, 30, 32, 36, 40, 48, 60, 72];

export interface TextColorAttrs {
  color: string | null;
  fontSize: number | null;
  defaultStyle: boolean;
  defaultHeadingStyle: boolean;
  explicitFontSize: boolean;
}

const HEX_COLOR = /^#[0-9a-f]{6}$/i;

/** Lower-cased `#rrggbb`, or null when the value is not a six-digit hex colour. */
export function normalizeColor(value: unknown): string | null {
  return typeof value === 'string' && HEX_COLOR.test(value) ? value.toLowerCase() : null;
}

/** The size in pixels when it is one of the allowed sizes, else null. */
export function normalizeFontSize(value: unknown): number | null {
  const n = typeof value === 'string' ? Number(value) : value;
  return typeof n === 'number' && ALLOWED_FONT_SIZES.includes(n) ? n : null;
}

/** A text-style mark is worth keeping only with a valid colour or size. */
export function isMeaningfulTextColor(attrs: Partial<TextColorAttrs>): boolean {
  return normalizeColor(attrs.color) !== null || normalizeFontSize(attrs.fontSize) !== null;
}
