// Turning an item shared into the app into a note: a dated body with an
// attribution line, the text with its web addresses made into safe links,
// and the images inline. Pure: the arrival time comes in.

import type { SharedItem } from '../../core/platform/shareIntake';

export const TEXT_LIMIT = 100_000;
export const OFFERED_TITLE_LIMIT = 300;
export const TEXT_TITLE_LIMIT = 20;
export const SOURCE_LIMIT = 80;
export const ACCEPTED_IMAGE_TYPES: ReadonlySet<string> = new Set(['image/png', 'image/jpeg', 'image/gif', 'image/webp']);
export const SHARE_SOURCE_TITLE = '分享来源';

export interface ConvertedShare {
  title: string;
  note_date: string;
  body_md: string;
  /** The shared text, line ends unified and trimmed (before cutting). */
  text: string;
  imageCount: number;
}

const pad = (n: number) => String(n).padStart(2, '0');
const unifyLineEnds = (s: string) => s.replace(/\r\n?/g, '\n');
const codePoints = (s: string, limit: number) => Array.from(s).slice(0, limit).join('');

export function localDate(at: Date): string {
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
}

/** Markdown text with every character that could start syntax escaped. */
export function escapeMarkdownText(text: string): string {
  return text.replace(/[\\`*_{}[\]()#+\-.!|<>]/g, (c) => `\\${c}`);
}

function offeredTitle(item: SharedItem): string | null {
  for (const value of [item.title, item.subject]) {
    if (typeof value !== 'string') continue;
    const joined = unifyLineEnds(value)
      .split('\n')
      .map((line) => line.trim())
      .filter(Boolean)
      .join(' ');
    if (joined) return joined;
  }
  return null;
}

const BARE_ADDRESS = /^<?https?:\/\/[^\s<>"'`]+>?$/i;

/** The normalised form of a safe http(s) address, or null. */
export function safeAddress(address: string): string | null {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || !url.hostname || url.username || url.password) return null;
  return url.href.replace(/>/g, '%3E');
}

const shareLink = (label: string, target: string) => `[${label}](<${target}> "${SHARE_SOURCE_TITLE}")`;
const TRAILING = /[.,!?;:，。！？；：、]$/;

function cutBack(address: string): [string, string] {
  let kept = address;
  while (TRAILING.test(kept)) kept = kept.slice(0, -1);
  const count = (s: string, c: string) => s.split(c).length - 1;
  while (kept.endsWith(')') && count(kept, ')') > count(kept, '(')) kept = kept.slice(0, -1);
  return [kept, address.slice(kept.length)];
}

// Markdown links to http(s) addresses, then bare addresses, in one scan so
// that what the first rewrites is not read again by the second.
const LINK_OR_ADDRESS =
  /\[([^\]\n]*)\]\(\s*(<[^>\n]*>|[^\s()<>]+)(?:\s+(?:"[^"\n]*"|'[^'\n]*'))?\s*\)|https?:\/\/[^\s<>"'`]+/gi;

export function linkAddresses(text: string): string {
  return text.replace(LINK_OR_ADDRESS, (whole: string, label: string | undefined, target: string | undefined, offset: number) => {
    if (target !== undefined) {
      const address = target.startsWith('<') ? target.slice(1, -1) : target;
      if (!/^https?:\/\//i.test(address)) return whole;
      const safe = safeAddress(address);
      return safe ? shareLink(label ?? '', safe) : whole;
    }
    const before = offset > 0 ? text[offset - 1] : '';
    if (before === '(' || before === '<') return whole;
    const [address, tail] = cutBack(whole);
    const safe = safeAddress(address);
    if (!safe) return whole;
    return shareLink(address.replace(/[\\[\]]/g, (c) => `\\${c}`), safe) + tail;
  });
}

function sourceName(sourceApp: unknown): string {
  const raw = typeof sourceApp === 'string' ? sourceApp : '';
  const cleaned = raw
    .replace(/[\r\n\u2028\u2029\u0000-\u001f\u007f]/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
  return codePoints(cleaned, SOURCE_LIMIT) || '未识别来源';
}

/** The note an item becomes when it arrived at `receivedAt`; null when it holds nothing. */
export function convertSharedItem(item: SharedItem, receivedAt: number): ConvertedShare | null {
  const at = new Date(receivedAt);
  const fullText = unifyLineEnds(typeof item.text === 'string' ? item.text : '').trim();
  const offered = offeredTitle(item);
  const images = (Array.isArray(item.images) ? item.images : []).filter(
    (image): image is { base64: string; mimeType: string } =>
      typeof image === 'object' &&
      image !== null &&
      typeof image.base64 === 'string' &&
      image.base64 !== '' &&
      typeof image.mimeType === 'string' &&
      ACCEPTED_IMAGE_TYPES.has(image.mimeType.toLowerCase()),
  );
  if (!fullText && !offered && images.length === 0) return null;

  let text = fullText;
  if (text.length > TEXT_LIMIT) text = `${text.slice(0, TEXT_LIMIT)}\n\n（分享内容过长，已截断）`;

  const lines = text.split('\n');
  const candidateIndex = lines.findIndex((line) => line.trim() !== '');
  const candidate = candidateIndex >= 0 ? lines[candidateIndex].trim() : '';
  const headingText = offered ?? (candidate && !BARE_ADDRESS.test(candidate) ? candidate : null);

  const blocks: string[] = [];
  let rest = text;
  if (headingText) {
    blocks.push(`# ${escapeMarkdownText(headingText)}`);
    if (candidate && headingText === candidate) rest = lines.slice(candidateIndex + 1).join('\n').replace(/^\s+/, '');
  }
  if (rest) blocks.push(linkAddresses(rest));
  images.forEach((image, i) => {
    const alt = images.length > 1 ? `分享图片 ${i + 1}` : '分享图片';
    blocks.push(`![${alt}](data:${image.mimeType.toLowerCase()};base64,${image.base64})`);
  });

  const attribution = `${at.getFullYear()}年${at.getMonth() + 1}月${at.getDate()}日 接收自 ${escapeMarkdownText(sourceName(item.sourceApp))} 的分享`;
  const body_md = ['\u2800', attribution, ...blocks].join('\n\n');

  const firstLine = fullText.split('\n').find((line) => line.trim() !== '')?.trim() ?? '';
  let title: string;
  if (offered) title = codePoints(offered, OFFERED_TITLE_LIMIT);
  else if (firstLine) title = firstLine.slice(0, TEXT_TITLE_LIMIT);
  else {
    const stamp = `${localDate(at)} ${pad(at.getHours())}:${pad(at.getMinutes())}`;
    title = images.length > 0 ? `图片收藏 ${stamp}` : stamp;
  }
  return { title, note_date: localDate(at), body_md, text: fullText, imageCount: images.length };
}
