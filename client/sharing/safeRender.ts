// Received shared notes are shown as static markup, never in the editor:
// the Markdown is rendered with raw markup escaped, then parsed and rebuilt
// element by element through an allow-list into a fresh container, so that
// nothing the sender wrote can become a script, a frame, an embedded object,
// a foreign image or an inline style beyond text colour and size.
//
// The body's two layout markers (block indentation and table geometry) pass
// through the conversion as empty placeholder spans with validated values,
// and are applied to the rebuilt tree as layout only.

import type { Token } from 'markdown-it';
import { createMarkdownIt } from '../content/body/markdownIt';
import { ALLOWED_FONT_SIZES } from '../content/body/textStyle';
import { readHtmlTag, textStyleFromSpan } from '../content/body/htmlTag';
import {
  MAX_GEOMETRY_COMMENT_CHARS,
  MAX_INDENT_LEVEL,
  MAX_MERGED_CELLS_TOTAL,
  MAX_MERGE_CELLS,
  parseSafeGeometry,
  type SafeGeometry,
} from './safeGeometry';

const INDENT_ATTR = 'data-safe-share-indent';
const TABLE_ATTR = 'data-safe-share-table';
const PLACEHOLDER_ORIGIN = 'https://placeholder.invalid/';

const INDENT_MARKER = /^<!-- ml:indent:(\d+)\s*-->[ \t]*(?:\r?\n|$)/;
const GEOMETRY_PREFIX = '<!-- tbl-geometry:';
const BLOB_ADDRESS = /blob:[^\s)"']+/gi;

const DROPPED = new Set(['audio', 'embed', 'iframe', 'math', 'object', 'script', 'style', 'svg', 'template', 'video']);
const ALLOWED = new Set([
  'a', 'blockquote', 'br', 'code', 'del', 'div', 'em', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr', 'img', 'input',
  'li', 'ol', 'p', 'pre', 's', 'span', 'strong', 'table', 'tbody', 'td', 'th', 'thead', 'tr', 'ul',
]);
const EMPTY_PARAGRAPH_CONTENT = 'a, img, input, audio, video, embed, object, iframe';
const MERGE_BLOCKING_CONTENT = 'a, img, input, button, table, audio, video, embed, object, iframe';

type AddressKind = 'link' | 'image';

/** The local object addresses a body may use: every `blob:` address in it. */
export function allowedObjectAddresses(markdown: string): Set<string> {
  return new Set(markdown.match(BLOB_ADDRESS) ?? []);
}

/** The address to keep for a link or an image, or null when it is refused. */
export function allowedAddress(value: string, kind: AddressKind, objectAddresses: ReadonlySet<string>): string | null {
  const address = value.trim();
  if (!address) return null;
  if (address.startsWith('#')) return address;
  if (/^blob:/i.test(address)) return objectAddresses.has(address) ? address : null;
  if (kind === 'image') return null;
  try {
    const parsed = new URL(address, PLACEHOLDER_ORIGIN);
    return ['https:', 'http:', 'mailto:'].includes(parsed.protocol) ? address : null;
  } catch {
    return null;
  }
}

function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function spanStyle(color: string | null, fontSize: number | null): string {
  const parts: string[] = [];
  if (color) parts.push(`color: ${color}`);
  if (fontSize !== null) parts.push(`font-size: ${fontSize}px`);
  return parts.join('; ');
}

// A leading layout marker of an html block as its placeholder, or null
// when the block is no marker (it is then shown as text).
function markerPlaceholder(content: string): string | null {
  const indent = INDENT_MARKER.exec(content);
  if (indent && indent[0].length === content.length) {
    const level = Number(indent[1]);
    return level >= 1 && level <= MAX_INDENT_LEVEL ? `<span ${INDENT_ATTR}="${level}"></span>` : '';
  }
  if (content.startsWith(GEOMETRY_PREFIX)) {
    const end = content.indexOf('-->', GEOMETRY_PREFIX.length);
    if (end < 0) return null;
    let after = end + 3;
    if (content.startsWith('\r\n', after)) after += 2;
    else if (content[after] === '\n') after += 1;
    if (after !== content.length) return null;
    if (end + 3 > MAX_GEOMETRY_COMMENT_CHARS) return '';
    const geometry = parseSafeGeometry(content.slice(GEOMETRY_PREFIX.length, end).trim());
    return geometry ? `<span ${TABLE_ATTR}="${escapeHtml(JSON.stringify(geometry))}"></span>` : '';
  }
  return null;
}

interface RenderEnv {
  objectAddresses: ReadonlySet<string>;
  openSpans: number;
  [key: string | symbol]: unknown;
}

function sharedMarkdownIt() {
  const md = createMarkdownIt();
  const rules = md.renderer.rules;

  rules.html_block = (tokens, idx) => {
    const content = tokens[idx].content;
    const placeholder = markerPlaceholder(content);
    return placeholder ?? `<p>${escapeHtml(content)}</p>`;
  };
  rules.html_inline = (tokens, idx, _options, renderEnv) => {
    const env = renderEnv as unknown as RenderEnv;
    const raw = tokens[idx].content;
    const tag = readHtmlTag(raw);
    if (tag?.name === 'span' && !tag.closing) {
      const style = textStyleFromSpan(tag);
      if (style) {
        env.openSpans++;
        const css = spanStyle(style.color, style.fontSize);
        return css ? `<span style="${escapeHtml(css)}">` : '<span>';
      }
    }
    if (tag?.name === 'span' && tag.closing && env.openSpans > 0) {
      env.openSpans--;
      return '</span>';
    }
    return escapeHtml(raw);
  };
  rules.image = (tokens, idx, options, renderEnv, self) => {
    const env = renderEnv as unknown as RenderEnv;
    const token = tokens[idx];
    const alt = self.renderInlineAsText(token.children ?? [], options, env);
    const src = allowedAddress(String(token.attrGet('src') ?? ''), 'image', env.objectAddresses);
    if (src === null) return escapeHtml(alt);
    const title = token.attrGet('title') === null ? null : String(token.attrGet('title'));
    return (
      `<img src="${escapeHtml(src)}" alt="${escapeHtml(alt)}"` +
      (title ? ` title="${escapeHtml(title)}"` : '') +
      ' loading="lazy" decoding="async">'
    );
  };
  const listItemOpen = rules.list_item_open;
  rules.list_item_open = (tokens: Token[], idx, options, env, self) => {
    const open = listItemOpen ? listItemOpen(tokens, idx, options, env, self) : self.renderToken(tokens, idx, options);
    const checked = (tokens[idx].meta as { checked?: boolean } | null)?.checked;
    if (checked === undefined) return open;
    return `${open}<input type="checkbox" disabled${checked ? ' checked' : ''}> `;
  };
  // Cell alignment as the `align` attribute (the allow-list keeps no styles on cells).
  for (const name of ['th_open', 'td_open'] as const) {
    rules[name] = (tokens, idx) => {
      const style = String(tokens[idx].attrGet('style') ?? '');
      const match = /text-align:\s*(left|center|right)/.exec(style);
      const tag = name === 'th_open' ? 'th' : 'td';
      return match ? `<${tag} align="${match[1]}">` : `<${tag}>`;
    };
  }
  const renderInline = md.renderer.renderInline.bind(md.renderer);
  md.renderer.renderInline = (tokens, options, renderEnv) => {
    const env = renderEnv as unknown as RenderEnv;
    env.openSpans = 0;
    const out = renderInline(tokens, options, env) + '</span>'.repeat(env.openSpans);
    env.openSpans = 0;
    return out;
  };
  return md;
}

let renderer: ReturnType<typeof sharedMarkdownIt> | null = null;

/** Step 1: the Markdown as markup, raw markup escaped, markers as placeholders. */
export function markdownToSharedMarkup(markdown: string, objectAddresses: ReadonlySet<string>): string {
  renderer ??= sharedMarkdownIt();
  const env: RenderEnv = { objectAddresses, openSpans: 0 };
  return renderer.render(markdown, env);
}

// ------------------------------------------------------------ the rebuild

function rebuiltSpanStyle(source: Element): string {
  let color: string | null = null;
  let fontSize: number | null = null;
  for (const declaration of (source.getAttribute('style') ?? '').split(';')) {
    const d = declaration.trim();
    const c = /^color\s*:\s*(#[0-9a-f]{6})$/i.exec(d);
    if (c) color = c[1].toLowerCase();
    const s = /^font-size\s*:\s*(\d{1,2})px$/i.exec(d);
    if (s && ALLOWED_FONT_SIZES.includes(Number(s[1]))) fontSize = Number(s[1]);
  }
  return spanStyle(color, fontSize);
}

// A recreated element with only its allowed attributes; null when the
// element is not kept at all (an input other than a checkbox).
function recreate(source: Element, name: string, doc: Document, objectAddresses: ReadonlySet<string>): Element | null {
  const attr = (n: string) => source.getAttribute(n);
  if (name === 'input') {
    if ((attr('type') ?? '').toLowerCase() !== 'checkbox') return null;
    const box = doc.createElement('input');
    box.setAttribute('type', 'checkbox');
    box.setAttribute('disabled', '');
    if (source.hasAttribute('checked')) box.setAttribute('checked', '');
    return box;
  }
  const el = doc.createElement(name);
  switch (name) {
    case 'a': {
      const href = allowedAddress(attr('href') ?? '', 'link', objectAddresses);
      if (href !== null) {
        el.setAttribute('href', href);
        el.setAttribute('target', '_blank');
        el.setAttribute('rel', 'noopener noreferrer');
        el.setAttribute('referrerpolicy', 'no-referrer');
      }
      const title = attr('title');
      if (title !== null) el.setAttribute('title', title);
      break;
    }
    case 'img': {
      const src = allowedAddress(attr('src') ?? '', 'image', objectAddresses);
      if (src !== null) el.setAttribute('src', src);
      el.setAttribute('alt', attr('alt') ?? '');
      const title = attr('title');
      if (title !== null) el.setAttribute('title', title);
      el.setAttribute('loading', 'lazy');
      el.setAttribute('decoding', 'async');
      break;
    }
    case 'ol': {
      const start = attr('start');
      if (start !== null && /^\d{1,4}$/.test(start)) el.setAttribute('start', start);
      break;
    }
    case 'span': {
      const style = rebuiltSpanStyle(source);
      if (style) el.setAttribute('style', style);
      const indent = attr(INDENT_ATTR);
      if (indent !== null && /^[1-8]$/.test(indent)) el.setAttribute(INDENT_ATTR, indent);
      const table = attr(TABLE_ATTR);
      if (table !== null) {
        const geometry = parseSafeGeometry(table);
        if (geometry) el.setAttribute(TABLE_ATTR, JSON.stringify(geometry));
      }
      break;
    }
    case 'td':
    case 'th': {
      for (const span of ['colspan', 'rowspan']) {
        const value = attr(span);
        if (value !== null && /^\d{1,3}$/.test(value)) el.setAttribute(span, value);
      }
      const align = (attr('align') ?? '').toLowerCase();
      if (align === 'left' || align === 'center' || align === 'right') el.setAttribute('align', align);
      break;
    }
  }
  return el;
}

function rebuildInto(source: Node, target: Node, doc: Document, objectAddresses: ReadonlySet<string>): void {
  for (const child of Array.from(source.childNodes)) {
    if (child.nodeType === 3) {
      target.appendChild(doc.createTextNode(child.nodeValue ?? ''));
      continue;
    }
    if (child.nodeType !== 1) continue;
    const element = child as Element;
    const name = element.localName.toLowerCase();
    const html = element.namespaceURI === 'http://www.w3.org/1999/xhtml';
    if (DROPPED.has(name)) continue;
    if (html && ALLOWED.has(name)) {
      const copy = recreate(element, name, doc, objectAddresses);
      if (!copy) continue;
      rebuildInto(element, copy, doc, objectAddresses);
      target.appendChild(copy);
    } else {
      rebuildInto(element, target, doc, objectAddresses);
    }
  }
}

// ------------------------------------------------------------ layout markers

function isMarker(el: Element): boolean {
  return el.localName === 'span' && (el.hasAttribute(INDENT_ATTR) || el.hasAttribute(TABLE_ATTR));
}

function isEmptyParagraph(el: Element): boolean {
  return el.localName === 'p' && !(el.textContent ?? '').trim() && !el.querySelector(EMPTY_PARAGRAPH_CONTENT);
}

// The element a marker applies to: its next sibling element, past other
// markers and empty paragraphs.
function markerTarget(marker: Element): Element | null {
  let next = marker.nextElementSibling;
  while (next && (isMarker(next) || isEmptyParagraph(next))) next = next.nextElementSibling;
  return next;
}

function applyIndentation(container: Element): void {
  for (const marker of Array.from(container.querySelectorAll(`span[${INDENT_ATTR}]`))) {
    const level = Number(marker.getAttribute(INDENT_ATTR));
    const target = markerTarget(marker);
    if (target && level >= 1 && level <= MAX_INDENT_LEVEL) {
      const name = target.localName;
      const style = (target as HTMLElement).style;
      if (/^h[1-6]$/.test(name) || name === 'p') style.marginInlineStart = `${2 * level}em`;
      else if (name === 'ul' || name === 'ol') style.marginInlineStart = `${1.8 + 2 * level}em`;
    }
    marker.remove();
  }
}

function rowsOf(table: Element): HTMLTableRowElement[] {
  return Array.from(table.querySelectorAll('tr')).filter((row) => row.closest('table') === table) as HTMLTableRowElement[];
}

function cellsOf(row: Element): HTMLTableCellElement[] {
  return Array.from(row.children).filter((c) => c.localName === 'td' || c.localName === 'th') as HTMLTableCellElement[];
}

function spanOf(cell: Element, name: 'colspan' | 'rowspan'): number {
  const n = Number(cell.getAttribute(name) ?? '1');
  return Number.isInteger(n) && n >= 1 ? n : 1;
}

function applyGeometry(table: Element, g: SafeGeometry, doc: Document): void {
  const rows = rowsOf(table);
  const columns = rows.reduce((most, row) => Math.max(most, cellsOf(row).length), 0);

  // 1. Column widths.
  const widths: (number | null)[] = [];
  for (const entry of g.cw) {
    if (widths.length >= columns) break;
    if (entry) widths.push(...entry);
    else {
      const anchored = g.m.find(([row, column]) => row === 0 && column === widths.length);
      const count = anchored ? anchored[3] : 1;
      for (let i = 0; i < count; i++) widths.push(null);
    }
  }
  widths.length = Math.min(widths.length, columns);
  while (widths.length < columns) widths.push(null);
  if (widths.some((w) => w !== null)) {
    const group = doc.createElement('colgroup');
    for (const w of widths) {
      const col = doc.createElement('col');
      if (w !== null) col.setAttribute('style', `width: ${w}px`);
      group.appendChild(col);
    }
    table.insertBefore(group, table.firstChild);
    (table as HTMLElement).style.tableLayout = 'fixed';
  }

  // 2. Alignments by column.
  for (const row of rows) {
    let column = 0;
    for (const cell of cellsOf(row)) {
      const align = g.al[column];
      if (align) cell.setAttribute('align', align);
      column += spanOf(cell, 'colspan');
    }
  }

  // 3. Row heights; 4. offset.
  g.rh.forEach((height, i) => {
    if (height !== null && rows[i]) rows[i].style.height = `${height}px`;
  });
  if (g.x > 0) (table as HTMLElement).style.marginLeft = `${g.x}px`;

  // 5. Merges, in order; covered cells are deleted once all are checked.
  const covered = new Set<string>();
  const accepted: SafeGeometry['m'] = [];
  let mergedCells = 0;
  for (const m of g.m) {
    const [row, column, rowSpan, columnSpan] = m;
    const cells = rowSpan * columnSpan;
    if (cells > MAX_MERGE_CELLS || mergedCells + cells > MAX_MERGED_CELLS_TOTAL) continue;
    if (row + rowSpan > rows.length) continue;
    let fits = true;
    for (let r = row; r < row + rowSpan && fits; r++) {
      const rowCells = cellsOf(rows[r]);
      if (column + columnSpan > rowCells.length) fits = false;
      for (let c = column; c < column + columnSpan && fits; c++) {
        if (covered.has(`${r}:${c}`)) fits = false;
        else if ((r !== row || c !== column) && ((rowCells[c].textContent ?? '').trim() || rowCells[c].querySelector(MERGE_BLOCKING_CONTENT)))
          fits = false;
      }
    }
    if (!fits) continue;
    for (let r = row; r < row + rowSpan; r++) for (let c = column; c < column + columnSpan; c++) covered.add(`${r}:${c}`);
    mergedCells += cells;
    accepted.push(m);
  }
  const doomed: HTMLTableCellElement[][] = rows.map(() => []);
  for (const [row, column, rowSpan, columnSpan] of accepted) {
    const anchor = cellsOf(rows[row])[column];
    anchor.setAttribute('rowspan', String(rowSpan));
    anchor.setAttribute('colspan', String(columnSpan));
    for (let r = row; r < row + rowSpan; r++) {
      const rowCells = cellsOf(rows[r]);
      for (let c = column; c < column + columnSpan; c++) if (r !== row || c !== column) doomed[r].push(rowCells[c]);
    }
  }
  doomed.forEach((list, r) => {
    const order = cellsOf(rows[r]);
    list.sort((a, b) => order.indexOf(b) - order.indexOf(a)).forEach((cell) => cell.remove());
  });
}

function applyTableGeometry(container: Element, doc: Document): void {
  for (const marker of Array.from(container.querySelectorAll(`span[${TABLE_ATTR}]`))) {
    const geometry = parseSafeGeometry(marker.getAttribute(TABLE_ATTR) ?? '');
    const target = markerTarget(marker);
    if (geometry && target?.localName === 'table') applyGeometry(target, geometry, doc);
    marker.remove();
  }
}

/**
 * The sanitised markup of a received shared note. `markdown` has its
 * attachment references already replaced by local object addresses; those
 * (and only those) `blob:` addresses may appear in the output.
 */
export function renderSharedNote(markdown: string): string {
  const objectAddresses = allowedObjectAddresses(markdown);
  const markup = markdownToSharedMarkup(markdown, objectAddresses);
  const parsed = new DOMParser().parseFromString(markup, 'text/html');
  // Built in a document with no browsing context: nothing in it loads or runs.
  const doc = document.implementation.createHTMLDocument('');
  const container = doc.createElement('div');
  rebuildInto(parsed.body, container, doc, objectAddresses);
  applyIndentation(container);
  applyTableGeometry(container, doc);
  return container.innerHTML;
}
