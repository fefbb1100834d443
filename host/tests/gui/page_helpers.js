// Helpers for the scripts the host runs in its page (prepended by run.py
// after `P`, the scenario's parameters). Each script is an async function
// body; these drive the real client through its DOM, as a user's clicks and
// typing would, and report progress to run.py while the script runs.
const bridge = window.__MELLORA_HOST__;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (test, ms, what) => {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const value = await test();
    if (value) return value;
    await sleep(100);
  }
  if (what) throw new Error(`timed out waiting for ${what}`);
  return null;
};
const settle = (promise) => promise.then((value) => value, (error) => `error: ${typeof error === 'string' ? error : error.message}`);
// A progress record in the host's test output ({"type": "page", "message": …}).
const report = (message) => window.webkit.messageHandlers.melloraTest.postMessage(JSON.stringify(message));
const visible = (el) => el && el.getClientRects().length > 0;
const byLabel = (name) => {
  const direct = [...document.querySelectorAll('[aria-label]')].find((el) => el.getAttribute('aria-label') === name && visible(el));
  if (direct) return direct;
  const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === name && l.htmlFor);
  return label ? document.getElementById(label.htmlFor) : null;
};
const button = (name) =>
  [...document.querySelectorAll('button')].find(
    (b) => visible(b) && !b.disabled && (b.getAttribute('aria-label') === name || b.textContent.trim() === name),
  ) ?? null;
const hasText = (text) => document.body.innerText.includes(text);
// Sets an input's value the way typing does, so that React sees it.
const fill = (el, value) => {
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  el.focus();
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
  el.dispatchEvent(new Event('input', { bubbles: true }));
};
