const HTML_NAMESPACE = 'http://www.w3.org/1999/xhtml';

/** Elements recreated (without any attribute but the ones allowed below). */
const KEPT = new Set([
  'P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'UL', 'OL', 'LI', 'STRONG', 'EM', 'B', 'I', 'U', 'S', 'DEL', 'BR',
  'A', 'TABLE', 'THEAD', 'TBODY', 'TR', 'TH', 'TD', 'IMG', 'BLOCKQUOTE', 'CODE', 'PRE',
]);

/** Elements dropped together with everything inside them. */
const DROPPED = new Set([
  'SCRIPT', 'STYLE', 'IFRAME', 'OBJECT', 'EMBED', 'LINK', 'META', 'BASE', 'FORM', 'INPUT', 'BUTTON',
  'TEXTAREA', 'SVG', 'MATH', 'TEMPLATE', 'NOSCRIPT',
]);

/** Whether a link address may be kept: http(s), mailto, or a path on this site ("/x", never "//x"). */
export function isAllowedLinkAddress(address: string): boolean {
  // URL parsing drops tabs and line breaks anywhere, so "/\t/evil" would become "//evil".
  const value = address.replace(/[\t\n\r]/g, '');
  if (/^(https?:|mailto:)/i.test(value)) return true;
  return value.startsWith('/') && value[1] !== '/' && value[1] !== '\\';
}

function rebuild(source: Node, target: Document, parent: Node): void {
  for (let child = source.firstChild; child; child = child.nextSibling) {
    if (child.nodeType === 3 /* TEXT_NODE */) {
      parent.appendChild(target.createTextNode(child.nodeValue ?? ''));
      continue;
    }
    if (child.nodeType !== 1 /* ELEMENT_NODE */) continue;
    const element = child as Element;
    // Foreign (SVG, MathML) content only appears inside svg and math, dropped as a whole;
    // anything else outside the HTML namespace goes the same way.
    if (element.namespaceURI !== HTML_NAMESPACE) continue;
    const tag = element.localName.toUpperCase();
    if (DROPPED.has(tag)) continue;
    if (!KEPT.has(tag)) {
      rebuild(element, target, parent);
      continue;
    }
    const copy = target.createElement(tag.toLowerCase());
    copyAllowedAttributes(element, copy, tag);
    parent.appendChild(copy);
    if (tag !== 'BR' && tag !== 'IMG') rebuild(element, target, copy);
  }
}

function copyAllowedAttributes(from: Element, to: Element, tag: string): void {
  if (tag === 'A') {
    const href = from.getAttribute('href');
    if (href !== null && isAllowedLinkAddress(href)) {
      to.setAttribute('href', href);
      to.setAttribute('target', '_blank');
      to.setAttribute('rel', 'noopener noreferrer');
      to.setAttribute('referrerpolicy', 'no-referrer');
    }
  } else if (tag === 'IMG') {
    const src = from.getAttribute('src');
    if (src !== null && /^data:image\//i.test(src)) to.setAttribute('src', src);
    const alt = from.getAttribute('alt');
    if (alt !== null) to.setAttribute('alt', alt);
  } else if (tag === 'TD' || tag === 'TH') {
    for (const name of ['colspan', 'rowspan']) {
      const value = from.getAttribute(name);
      if (value !== null && /^\d+$/.test(value)) to.setAttribute(name, value);
    }
  }
}

/**
 * Rebuilds converter output through an allow-list into a fragment of `target`.
 *
 * The markup is parsed in an inert document (nothing in it loads or runs) and only
 * recreated elements and copied text reach `target`: no event handler, style, class,
 * id or unlisted address survives.
 */
export function sanitizeDocxHtml(html: string, target: Document): DocumentFragment {
  const parsed = new DOMParser().parseFromString(html, 'text/html');
  const fragment = target.createDocumentFragment();
  rebuild(parsed.body, target, fragment);
  return fragment;
}
