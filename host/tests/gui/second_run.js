// Second start of the host on the same profile. `P` is prepended by run.py.
const bridge = window.__MELLORA_HOST__;
const until = async (test, ms) => {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await test()) return true;
    await new Promise((r) => setTimeout(r, 100));
  }
  return false;
};
const r = {};
const me = await fetch(`${P.origin}/api/auth/me`, { credentials: 'include' });
r.meStatus = me.status;
if (me.ok) r.email = (await me.json()).email;

r.marker = await new Promise((resolve) => {
  const open = indexedDB.open('mellora-host-test', 1);
  open.onupgradeneeded = () => open.result.createObjectStore('kv');
  open.onerror = () => resolve(`error: ${open.error}`);
  open.onsuccess = () => {
    const get = open.result.transaction('kv').objectStore('kv').get('marker');
    get.onsuccess = () => { open.result.close(); resolve(get.result ?? null); };
    get.onerror = () => resolve(`error: ${get.error}`);
  };
});

r.maximizedAtStart = await bridge.invoke('window_is_maximized');
await bridge.invoke('window_toggle_maximize');
await until(() => bridge.invoke('window_is_maximized'), 5000);
r.maximizedAfterToggle = await bridge.invoke('window_is_maximized');
await bridge.invoke('window_toggle_maximize');
await until(async () => !(await bridge.invoke('window_is_maximized')), 5000);

r.visibleBeforeMinimize = document.visibilityState;
await bridge.invoke('window_minimize');
r.hiddenAfterMinimize = await until(() => document.visibilityState === 'hidden', 10000);
r.quit = true;
return r;
