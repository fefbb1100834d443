import { describe, expect, it } from 'vitest';
import { memoDisplayText, memoTag, readMemo, setMemo } from './memo';

describe('memo tag round trip', () => {
  it.each([
    ['ascii', 'call Bob'],
    ['Chinese text', '记得带上合同和发票'],
    ['one Chinese character (no padding needed)', '测'],
    ['two bytes of padding', '测a'],
    ['bytes that need + and / in plain base64', '>>>???'],
    ['emoji outside the BMP', '🍎 苹果'],
    ['a newline inside', '第一行\n第二行'],
    ['a memo longer than one encoding chunk', '长'.repeat(12_000)],
  ])('%s', (_name, memo) => {
    const tag = memoTag(memo);
    expect(tag).toMatch(/^@memo64\([A-Za-z0-9_-]*\)$/);
    expect(readMemo(`买菜 ${tag}`)).toBe(memo);
    expect(memoDisplayText(`买菜 ${tag}`)).toBe('买菜');
  });

  it('writes the payload the service reads', () => {
    // "测" is E6 B5 8B: three bytes, four characters, no padding.
    expect(memoTag('测')).toBe('@memo64(5rWL)');
    expect(memoTag('\u00fb\u00ff')).toBe('@memo64(w7vDvw)');
    // Plain base64 "Pj4+Pz8/": the URL-safe alphabet has "-" and "_" instead.
    expect(memoTag('>>>???')).toBe('@memo64(Pj4-Pz8_)');
    expect(memoTag('')).toBe('@memo64()');
  });
});

describe('reading memos', () => {
  it.each([
    ['no tag', '买菜', ''],
    ['a valid tag', '买菜 @memo64(5rWL)', '测'],
    ['an empty payload is a valid, empty memo', '买菜 @memo64(5rWL) @memo64()', ''],
    ['the last valid tag wins', '@memo64(5rWL) 买菜 @memo64(5rWLYQ)', '测a'],
    ['an invalid last tag does not hide a valid one', '买菜 @memo64(5rWL) @memo64(5rW)', '测'],
    ['a plus sign is outside the alphabet', '买菜 @memo64(5r+L)', ''],
    ['padding is outside the alphabet', '买菜 @memo64(5rWLYQ==)', ''],
    ['a slash is outside the alphabet', '买菜 @memo64(w7v/vw)', ''],
    ['a length that no base64 text has', '买菜 @memo64(5rWLY)', ''],
    ['bytes that are not UTF-8 (0xFF)', '买菜 @memo64(_w)', ''],
    ['a cut multi-byte character', '买菜 @memo64(5rU)', ''],
    ['glued to the word before', '买菜@memo64(5rWL)', ''],
    ['glued to the text after', '买菜 @memo64(5rWL)x', ''],
    ['after a tab', '买菜\t@memo64(5rWL)', '测'],
  ])('%s', (_name, text, memo) => {
    expect(readMemo(text)).toBe(memo);
  });
});

describe('display text', () => {
  it.each([
    ['a word, a space and a tag shows the word alone', '买菜 @memo64(5rWL)', '买菜'],
    ['a tag with trailing white space goes with the space before it', '买菜 @memo64(5rWL)  ', '买菜  '],
    ['a tag between words keeps the space before it', '买 @memo64(5rWL) 菜', '买  菜'],
    ['a tag opening the text is replaced by nothing', '@memo64(5rWL) 买菜', ' 买菜'],
    ['a text that is only a tag', '@memo64(5rWL)', ''],
    ['an invalid tag stays visible', '买菜 @memo64(5r+L)', '买菜 @memo64(5r+L)'],
    ['a tag holding invalid UTF-8 stays visible', '买菜 @memo64(_w)', '买菜 @memo64(_w)'],
    ['a glued tag stays visible', '买菜@memo64(5rWL)', '买菜@memo64(5rWL)'],
    ['every valid tag goes', '买 @memo64(5rWL) 菜 @memo64()', '买  菜'],
  ])('%s', (_name, text, shown) => {
    expect(memoDisplayText(text)).toBe(shown);
  });
});

describe('setting memos', () => {
  it.each([
    ['adds to a text without one', '买菜', '测', '买菜 @memo64(5rWL)'],
    ['replaces the present one', '买菜 @memo64(5rWLYQ)', '测', '买菜 @memo64(5rWL)'],
    ['a tag between two words: the words stay apart, the tag goes to the end', '买 @memo64(5rWLYQ) 菜', '测', '买  菜 @memo64(5rWL)'],
    ['trailing spaces and tabs are trimmed first', '买菜 \t ', '测', '买菜 @memo64(5rWL)'],
    ['an empty text gets just the tag', '', '测', '@memo64(5rWL)'],
    ['a text that was only a tag gets just the new tag', '@memo64(5rWLYQ)', '测', '@memo64(5rWL)'],
    ['a blank memo removes the memo', '买菜 @memo64(5rWL)', ' \t', '买菜'],
    ['an invalid tag is plain text and stays', '买菜 @memo64(_w)', '测', '买菜 @memo64(_w) @memo64(5rWL)'],
    ['several tags are all replaced by one', '@memo64(5rWL) 买 @memo64() 菜', '测', ' 买  菜 @memo64(5rWL)'],
  ])('%s', (_name, text, memo, expected) => {
    expect(setMemo(text, memo)).toBe(expected);
  });

  it('reads back what it set, Chinese text included', () => {
    const text = setMemo('整理 **书架** @memo64(5rWL)', '下周一前完成；别忘了旧书');
    expect(readMemo(text)).toBe('下周一前完成；别忘了旧书');
    expect(memoDisplayText(text)).toBe('整理 **书架**');
  });
});
