// The script injected at document start into the host's own pages (top
// frame only). It defines window.__MELLORA_HOST__ = { invoke, listen } over
// the "mellora" script message handler (calls reject with the host's
// failure text as a plain string), and the drag regions: a primary
// press on an element carrying `data-mellora-drag-region` moves the window,
// a double click on it toggles maximise.
#pragma once

namespace mellora::host::linux_platform {

inline constexpr const char kBridgeScript[] = R"JS(
(() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.mellora;
  if (!channel || window.__MELLORA_HOST__) return;
  const post = channel.postMessage.bind(channel);
  const listeners = new Map();

  // A refused or failed call rejects with the host's failure text as a plain
  // string, not an Error: the texts are the host's own (English) and pages
  // show their own words for failures that are not error objects.
  const toText = (reason) => {
    if (typeof reason === 'string') return reason;
    return reason && typeof reason.message === 'string' ? reason.message : String(reason);
  };

  const bridge = Object.freeze({
    invoke(command, args) {
      let message;
      try {
        message = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });
      } catch (error) {
        return Promise.reject(toText(error));
      }
      return post(message).catch((reason) => { throw toText(reason); });
    },
    listen(event, handler) {
      if (typeof handler !== 'function') throw new TypeError('listen: handler must be a function');
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      const entry = { handler };
      listeners.get(name).add(entry);
      return () => { const set = listeners.get(name); if (set) set.delete(entry); };
    },
  });

  Object.defineProperty(window, '__MELLORA_HOST__', { value: bridge, enumerable: true });
  Object.defineProperty(window, '__MELLORA_HOST_EVENT__', {
    value: (event, payload) => {
      const set = listeners.get(event);
      if (!set) return;
      for (const entry of [...set]) {
        try { entry.handler(payload); } catch (error) { queueMicrotask(() => { throw error; }); }
      }
    },
  });

  const isDragRegion = (target) =>
    target instanceof Element && target.hasAttribute('data-mellora-drag-region');
  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !isDragRegion(event.target)) return;
    if (event.detail === 2) {
      bridge.invoke('window_toggle_maximize').catch(() => {});
    } else if (event.detail === 1) {
      bridge.invoke('window_start_dragging').catch(() => {});
    }
  }, true);
})();
)JS";

}  // namespace mellora::host::linux_platform
