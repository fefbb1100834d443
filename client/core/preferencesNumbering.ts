// Automatic heading numbers: Chinese numerals and the numbering formats.

import type { HeadingNumberingLevel, NumberingStyle } from './preferences';

const DIGITS = ['零', '一', '二', '三', '四', '五', '六', '七', '八', '九'];
const UNITS = ['', '十', '百', '千'];

/**
 * Writes 1..9999 in Chinese numerals: 一百零一, 一千零一十, 十二 (no 一 before
 * a leading 十). Any other value is written in digits.
 */
export function chineseNumber(value: number): string {
  if (!Number.isInteger(value) || value < 1 || value > 9999) return String(value);
  const digits = String(value).split('').map(Number);
  let text = '';
  let pendingZero = false;
  digits.forEach((digit, index) => {
    const unit = UNITS[digits.length - 1 - index];
    if (digit === 0) {
      // Only a zero run that a non-zero digit follows is written, once.
      if (text !== '') pendingZero = true;
      return;
    }
    if (pendingZero) text += DIGITS[0];
    pendingZero = false;
    const leadingTen = index === 0 && unit === '十' && digit === 1;
    text += (leadingTen ? '' : DIGITS[digit]) + unit;
  });
  return text;
}

export function formatNumber(value: number, style: NumberingStyle): string {
  return style === 'chinese' ? chineseNumber(value) : String(value);
}

/**
 * A numbering format is 3 to 40 characters, holds `{n}` exactly once and no
 * other brace.
 */
export function isValidNumberingFormat(format: unknown): format is string {
  if (typeof format !== 'string') return false;
  const length = [...format].length;
  if (length < 3 || length > 40) return false;
  const parts = format.split('{n}');
  return parts.length === 2 && !/[{}]/.test(parts.join(''));
}

/** The heading prefix for number `value` on a level, e.g. "二、". */
export function headingNumberPrefix(level: HeadingNumberingLevel, value: number): string {
  return String(level.format).replace('{n}', formatNumber(value, level.style));
}
