// Links in the body: attachment links get a file-kind icon and their own
// gestures (double click opens or downloads, secondary click opens the
// "附件操作" menu, a double tap counts as a double click), links titled
// "分享来源" open outside the application, and other links do not open while
// editing.

import { Extension } from '@tiptap/core';
import { Plugin, PluginKey, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet, type EditorView } from '@tiptap/pm/view';
import type { Node as PMNode, Mark } from '@tiptap/pm/model';
import { attachmentIdOfAddress } from '../../attachments/address';
import { createDoubleTapTracker } from '../../attachments/doubleTap';
import { fileKindOf } from '../fileKind';
import type { AttachmentTarget, EditorBridge } from './bridge';
import { changedTopLevelRanges } from './changedBlocks';

export const SHARE_SOURCE_TITLE = '分享来源';

const attachmentLinksKey = new PluginKey<DecorationSet>('mlAttachmentLinks');

function pageAddress(): string {
  return typeof window !== 'undefined' ? window.location.href : 'http://localhost/';
}

export function attachmentIdOf(href: string, bridge: EditorBridge): string | undefined {
  return attachmentIdOfAddress(href, pageAddress(), bridge.serviceOrigin);
}

/** An http or https address without user name or password, or null. */
export function externalAddress(href: string): string | null {
  try {
    const url = new URL(href);
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
    if (url.username || url.password) return null;
    return url.href;
  } catch {
    return null;
  }
}

function linkMark(node: PMNode): Mark | undefined {
  return node.marks.find((m) => m.type.name === 'link');
}

function icon(label: string, kind: string) {
  return (): HTMLElement => {
    const el = document.createElement('span');
    el.className = 'ml-file-icon';
    el.dataset.kind = kind;
    el.textContent = label;
    el.contentEditable = 'false';
    el.setAttribute('aria-hidden', 'true');
    return el;
  };
}

function scan(doc: PMNode, from: number, to: number, bridge: EditorBridge, out: Decoration[]): void {
  doc.nodesBetween(from, to, (node, pos, parent, index) => {
    if (!node.isText) return !node.isAtom;
    const link = linkMark(node);
    if (!link) return false;
    const href = String(link.attrs.href ?? '');
    if (!attachmentIdOf(href, bridge)) return false;
    // Consecutive pieces with the same address are one link: only its first piece gets the icon.
    const previous = parent && index > 0 ? parent.child(index - 1) : null;
    const previousLink = previous ? linkMark(previous) : undefined;
    if (previousLink && previousLink.attrs.href === href) return false;
    let text = '';
    if (parent) {
      for (let i = index; i < parent.childCount; i += 1) {
        const piece = parent.child(i);
        const l = linkMark(piece);
        if (!l || l.attrs.href !== href) break;
        text += piece.text ?? '';
      }
    }
    const { label, kind } = fileKindOf(text);
    out.push(Decoration.widget(pos, icon(label, kind), { side: -1, key: `att:${kind}:${label}`, ignoreSelection: true }));
    return false;
  });
}

function full(doc: PMNode, bridge: EditorBridge): DecorationSet {
  const out: Decoration[] = [];
  scan(doc, 0, doc.content.size, bridge, out);
  return DecorationSet.create(doc, out);
}

function update(tr: Transaction, set: DecorationSet, bridge: EditorBridge): DecorationSet {
  const ranges = changedTopLevelRanges(tr);
  let next = set.map(tr.mapping, tr.doc);
  for (const { from, to } of ranges) {
    next = next.remove(next.find(from, to));
    const out: Decoration[] = [];
    scan(tr.doc, from, to, bridge, out);
    if (out.length > 0) next = next.add(tr.doc, out);
  }
  return next;
}

/** The attachment a DOM event points at, if any. */
function attachmentAt(target: EventTarget | null, bridge: EditorBridge): AttachmentTarget | null {
  const anchor = (target as HTMLElement | null)?.closest?.('a[href]');
  if (!anchor) return null;
  const href = anchor.getAttribute('href') ?? '';
  const id = attachmentIdOf(href, bridge);
  if (!id) return null;
  return { id, href, fileName: (anchor.textContent ?? '').trim() };
}

export function createAttachmentLinksExtension(bridge: EditorBridge) {
  const taps = createDoubleTapTracker();

  return Extension.create({
    name: 'mlAttachmentLinks',
    priority: 1000,
    addProseMirrorPlugins() {
      return [
        new Plugin<DecorationSet>({
          key: attachmentLinksKey,
          state: {
            init: (_c, state) => full(state.doc, bridge),
            apply: (tr, set) => (tr.docChanged ? update(tr, set, bridge) : set),
          },
          props: {
            decorations: (state) => attachmentLinksKey.getState(state),
            handleDOMEvents: {
              click: (view: EditorView, event: MouseEvent) => {
                const anchor = (event.target as HTMLElement | null)?.closest?.('a[href]');
                if (!anchor || !view.dom.contains(anchor)) return false;
                if (attachmentAt(anchor, bridge)) {
                  event.preventDefault();
                  return true;
                }
                if (anchor.getAttribute('title') === SHARE_SOURCE_TITLE) {
                  event.preventDefault();
                  const url = externalAddress(anchor.getAttribute('href') ?? '');
                  if (url) bridge.openExternal(url);
                  return true;
                }
                if (view.editable) {
                  event.preventDefault();
                  return false;
                }
                return false;
              },
              dblclick: (_view, event: MouseEvent) => {
                const target = attachmentAt(event.target, bridge);
                if (!target) return false;
                event.preventDefault();
                bridge.openAttachment(target);
                return true;
              },
              contextmenu: (_view, event: MouseEvent) => {
                const target = attachmentAt(event.target, bridge);
                if (!target) return false;
                event.preventDefault();
                bridge.openAttachmentMenu(target, event.clientX, event.clientY);
                return true;
              },
              pointerup: (_view, event: PointerEvent) => {
                if (event.pointerType !== 'touch') return false;
                const target = attachmentAt(event.target, bridge);
                if (!target) {
                  taps.reset();
                  return false;
                }
                const double = taps.tap({ key: target.id, x: event.clientX, y: event.clientY, time: performance.now() });
                if (!double) return false;
                event.preventDefault();
                bridge.openAttachment(target);
                return true;
              },
            },
          },
        }),
      ];
    },
  });
}
