// Images in the body are shown from their source with lazy loading; sources
// beginning with "/api" are resolved against the service origin.

import { Extension } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import type { Node as PMNode } from '@tiptap/pm/model';
import { serviceUrl } from '../../../core/api';

export function imageSource(src: string): string {
  return src.startsWith('/api') ? serviceUrl(src) : src;
}

function render(img: HTMLImageElement, node: PMNode): void {
  const src = String(node.attrs.src ?? '');
  const shown = imageSource(src);
  if (img.getAttribute('src') !== shown) img.setAttribute('src', shown);
  img.alt = String(node.attrs.alt ?? '');
  if (node.attrs.title) img.title = String(node.attrs.title);
  else img.removeAttribute('title');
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
