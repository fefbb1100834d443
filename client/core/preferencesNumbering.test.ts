import { describe, expect, it } from 'vitest';
import { chineseNumber, headingNumberPrefix, isValidNumberingFormat } from './preferencesNumbering';

describe('chineseNumber', () => {
  it.each([
    [1, '一'],
    [9, '九'],
    [10, '十'],
    [11, '十一'],
    [19, '十九'],
    [20, '二十'],
    [21, '二十一'],
    [99, '九十九'],
    [100, '一百'],
    [101, '一百零一'],
    [110, '一百一十'],
    [111, '一百一十一'],
    [999, '九百九十九'],
    [1000, '一千'],
    [1001, '一千零一'],
    [1010, '一千零一十'],
    [1011, '一千零一十一'],
    [1100, '一千一百'],
    [1101, '一千一百零一'],
    [2019, '二千零一十九'],
    [9999, '九千九百九十九'],
  ])('%i → %s', (value, expected) => {
    expect(chineseNumber(value)).toBe(expected);
  });

  it.each([0, 10000, -3, 1.5, Number.NaN])('writes %s in digits', (value) => {
    expect(chineseNumber(value)).toBe(String(value));
  });
});

describe('numbering formats', () => {
  it.each([
    ['{n}、', true],
    ['（{n}）', true],
    ['{n}.', true],
    ['{n}', true],
    ['{n', false],
    ['第{n}章{n}', false],
    ['第{n}章}', false],
    ['第{m}章', false],
    ['x'.repeat(37) + '{n}', true],
    ['x'.repeat(38) + '{n}', false],
  ])('%j valid: %s', (format, valid) => {
    expect(isValidNumberingFormat(format)).toBe(valid);
  });

  it('fills the number in the level style', () => {
    expect(headingNumberPrefix({ enabled: true, style: 'chinese', format: '第{n}章' }, 12)).toBe('第十二章');
    expect(headingNumberPrefix({ enabled: true, style: 'decimal', format: '{n}.' }, 12)).toBe('12.');
  });
});
