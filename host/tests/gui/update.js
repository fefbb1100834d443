// Update run; the same script runs again after the host restarts into the
// new version. `P` and page_helpers.js are prepended by run.py; the bridge
// rejects with the host's failure text as a plain string.
const version = await bridge.invoke('app_version');
if (version !== P.version) return { version, quit: true };

const events = [];
const stop = bridge.listen('updater://download', (payload) => events.push(payload));
const r = { version };
r.offer = await bridge.invoke('updater_check').catch((e) => ({ error: e }));
try {
  await bridge.invoke('updater_download_and_install');
  r.installed = true;
} catch (e) {
  r.error = e;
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
