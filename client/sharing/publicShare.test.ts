import { describe, expect, it } from 'vitest';
import { publicImageIds, withObjectAddresses } from './publicImages';
import { INVALID_TOKEN_TEXT, shareLink, shareOrigin } from './shareLink';
import { normalizeSharedStyle } from './sharedStyle';
import { grantImageIds, withGrantAddresses } from './grantContent';

const ID = '0f8fad5b-d9cb-469f-a165-70867728950e';
const TOKEN = 'A'.repeat(43);

describe('public share images', () => {
  it('fetches an image referenced twice once and replaces both references', () => {
    const body = `![a](/api/attachments/${ID}) and ![b](/api/attachments/${ID} "标题")`;
    expect(publicImageIds(body)).toEqual([ID]);
    expect(withObjectAddresses(body, new Map([[ID, 'blob:x/1']]))).toBe('![a](blob:x/1) and ![b](blob:x/1 "标题")');
  });

  it('matches an upper-case id under its lower-cased form', () => {
    const body = `![a](/API/attachments/${ID.toUpperCase()})`;
    expect(publicImageIds(body)).toEqual([ID]);
    expect(withObjectAddresses(body, new Map([[ID, 'blob:x/2']]))).toBe('![a](blob:x/2)');
  });

  it.each([['https://evil.example/a.png'], ['data:image/png;base64,AAAA'], [`/api/attachments/${ID}/more`]])(
    'leaves %s untouched',
    (target) => {
      const body = `![a](${target})`;
      expect(publicImageIds(body)).toEqual([]);
      expect(withObjectAddresses(body, new Map([[ID, 'blob:x/3']]))).toBe(body);
    },
  );

  it('keeps the in-site address of an image that could not be fetched', () => {
    expect(withObjectAddresses(`![a](/api/attachments/${ID})`, new Map())).toBe(`![a](/api/attachments/${ID})`);
  });
});

describe('share links', () => {
  it.each([
    ['', 'http://page.example', `http://page.example/#share/${TOKEN}`],
    ['  https://share.example/some/path  ', 'http://page.example', `https://share.example/#share/${TOKEN}`],
  ])('builds on the setting %j, else the page origin', (setting, page, link) => {
    expect(shareLink(TOKEN, shareOrigin(setting, page))).toBe(link);
  });

  it.each([['A'.repeat(42)], ['A'.repeat(44)], [`${'A'.repeat(42)}+`]])('refuses the token %s', (token) => {
    expect(() => shareLink(token, 'http://x')).toThrow(INVALID_TOKEN_TEXT);
  });
});

describe('normalizeSharedStyle', () => {
  it('keeps valid values and falls back field by field', () => {
    const style = normalizeSharedStyle({
      body: { font_size: 24, color: '#ABCDEF', line_height: 'tall', paragraph_spacing_after: 6 },
      h1: { font_size: 25, color: 'red' },
      heading_numbering: { h1: { enabled: true, style: 'roman', format: '{n}{n}' }, h2: { format: '第{n}节' } },
    });
    expect(style.body.font_size).toBe(24);
    expect(style.body.color).toBe('#abcdef');
    expect(style.body.paragraph_spacing_after).toBe(6);
    expect(style.body.line_height).toBe(normalizeSharedStyle({}).body.line_height);
    expect(style.h1.font_size).toBe(normalizeSharedStyle({}).h1.font_size);
    expect(style.heading_numbering.h1.enabled).toBe(true);
    expect(style.heading_numbering.h1.style).toBe(normalizeSharedStyle({}).heading_numbering.h1.style);
    expect(style.heading_numbering.h1.format).toBe(normalizeSharedStyle({}).heading_numbering.h1.format);
    expect(style.heading_numbering.h2.format).toBe('第{n}节');
  });
});

describe('grant attachment addresses', () => {
  const GRANT = '11111111-2222-4333-8444-555555555555';
  const OTHER = '99999999-2222-4333-8444-555555555555';
  it('points this grant’s addresses at object addresses or the service, and leaves other grants alone', () => {
    const body =
      `![p](/api/account-shares/${GRANT}/attachments/${ID.toUpperCase()}) ` +
      `[f](/api/account-shares/${GRANT}/attachments/${OTHER}) ` +
      `![q](/api/account-shares/${OTHER}/attachments/${ID})`;
    expect(grantImageIds(body, GRANT)).toEqual([ID]);
    const out = withGrantAddresses(body, GRANT, new Map([[ID, 'blob:x/9']]));
    expect(out).toBe(
      `![p](blob:x/9) [f](/api/account-shares/${GRANT}/attachments/${OTHER}) ![q](/api/account-shares/${OTHER}/attachments/${ID})`,
    );
  });
});
