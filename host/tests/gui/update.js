// Update run; the same script runs again after the host restarts into the
// new version. `P` is prepended by run.py.
const bridge = window.__MELLORA_HOST__;
const version = await bridge.invoke('app_version');
if (version !== P.version) return { version, quit: true };

const events = [];
const stop = bridge.listen('updater://download', (payload) => events.push(payload));
const r = { version };
r.offer = await bridge.invoke('updater_check').catch((e) => ({ error: e.message }));
try {
  await bridge.invoke('updater_download_and_install');
  r.installed = true;
} catch (e) {
  r.error = e.message;
}
stop();
r.events = events.map((e) => e.event);
r.contentLength = events.length ? events[0].data?.contentLength : undefined;
r.bytes = events.filter((e) => e.event === 'Progress').reduce((n, e) => n + e.data.chunkLength, 0);
if (r.installed) {
  setTimeout(() => bridge.invoke('app_restart'), 300);
} else {
  r.quit = true;
}
return r;
