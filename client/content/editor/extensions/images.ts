// Images in the body are shown from their source with lazy loading; sources
// beginning with "/api" are resolved against the service origin.
//
// In a native shell the page's origin is the host's own and its content
// policy admits images only from itself and from data: and blob: addresses,
// and a cross-site image request would not carry the session cookie anyway.
// There, service images are read with the session's credentials (the
// service's CORS admits the host's origin) and shown from object addresses.
// In a browser the service serves the page itself, so its address is used.

import { Extension } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import type { Node as PMNode } from '@tiptap/pm/model';
import { serviceOrigin, serviceUrl } from '../../../core/api';

export function imageSource(src: string): string {
  return src.startsWith('/api') ? serviceUrl(src) : src;
}

/** Object addresses of service images read so far, oldest first. */
const objectUrls = new Map<string, Promise<string>>();
const OBJECT_URL_LIMIT = 64;

/** Reads a service image with credentials and answers an object address for it. */
export function serviceImageObjectUrl(url: string, load: typeof fetch = fetch): Promise<string> {
  const known = objectUrls.get(url);
  if (known) return known;
  const made = load(url, { credentials: 'include' }).then(async (res) => {
    if (!res.ok) throw new Error(`image answered ${res.status}`);
    return URL.createObjectURL(await res.blob());
  });
  objectUrls.set(url, made);
  // A failed read is forgotten so that a later view tries again.
  made.catch(() => {
    if (objectUrls.get(url) === made) objectUrls.delete(url);
  });
  // Attachments never change under one address, so object addresses are kept
  // for the page's life, up to a bound; an image already shown stays drawn
  // when its address is released.
  while (objectUrls.size > OBJECT_URL_LIMIT) {
    const [oldest, pending] = objectUrls.entries().next().value as [string, Promise<string>];
    objectUrls.delete(oldest);
    pending.then((u) => URL.revokeObjectURL(u), () => undefined);
  }
  return made;
}

function render(img: HTMLImageElement, node: PMNode): void {
  const src = String(node.attrs.src ?? '');
  const shown = imageSource(src);
  img.alt = String(node.attrs.alt ?? '');
  if (node.attrs.title) img.title = String(node.attrs.title);
  else img.removeAttribute('title');
  if (src.startsWith('/api') && serviceOrigin() !== '') {
    if (img.dataset.source === shown) return;
    img.dataset.source = shown;
    img.removeAttribute('src');
    serviceImageObjectUrl(shown).then(
      (objectUrl) => {
        if (img.dataset.source === shown) img.setAttribute('src', objectUrl);
      },
      () => undefined, // the alt text stands in for an image that cannot be read
    );
    return;
  }
  delete img.dataset.source;
  if (img.getAttribute('src') !== shown) img.setAttribute('src', shown);
}

export const ImageView = Extension.create({
  name: 'mlImageView',
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey('mlImageView'),
        props: {
          nodeViews: {
            image: (initial) => {
              let current = initial;
              const img = document.createElement('img');
              img.loading = 'lazy';
              img.draggable = false;
              img.className = 'ml-image';
              render(img, current);
              return {
                dom: img,
                update: (node) => {
                  if (node.type !== current.type) return false;
                  current = node;
                  render(img, node);
                  return true;
                },
              };
            },
          },
        },
      }),
    ];
  },
});
