// The 20 text colours offered by the colour palette, in display order: the ten
// theme colours, then their darker companions.

export interface PaletteColor {
  readonly name: string;
  readonly value: string;
}

export const PALETTE_COLORS: readonly PaletteColor[] = [
  { name: '黑色', value: '#000000' },
  { name: '白色', value: '#ffffff' },
  { name: '浅灰色', value: '#e7e6e6' },
  { name: '蓝灰色', value: '#44546a' },
  { name: '蓝色', value: '#4472c4' },
  { name: '橙色', value: '#ed7d31' },
  { name: '灰色', value: '#a5a5a5' },
  { name: '金色', value: '#ffc000' },
  { name: '浅蓝色', value: '#5b9bd5' },
  { name: '绿色', value: '#70ad47' },
  { name: '深蓝色', value: '#264478' },
  { name: '棕橙色', value: '#9e480e' },
  { name: '深灰色', value: '#636363' },
  { name: '橄榄色', value: '#997300' },
  { name: '海蓝色', value: '#255e91' },
  { name: '深绿色', value: '#43682b' },
  { name: '紫色', value: '#7030a0' },
  { name: '红色', value: '#c00000' },
  { name: '墨绿色', value: '#526057' },
  { name: '标题绿', value: '#35483c' },
];

/** The colour of text that carries no text-style span. */
export const BASE_TEXT_COLOR = '#526057';

/** Whether a swatch shows as the current colour (colours compare case-insensitively). */
export function isCurrentColor(swatch: string, current: string | null | undefined): boolean {
  return typeof current === 'string' && swatch.toLowerCase() === current.trim().toLowerCase();
}

/** The palette entry of a colour, if it is one of the 20. */
export function paletteEntry(color: string | null | undefined): PaletteColor | undefined {
  return PALETTE_COLORS.find((c) => isCurrentColor(c.value, color));
}
