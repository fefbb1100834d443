// The "关于" page of the account settings dialog in the host: the running
// version, the update check against the loopback update server, the download
// with its progress and the install (which restarts the host into the new
// build; the same script then runs again and reads the new version). What the
// page shows while it installs is reported as it happens, since a restart
// ends the page before the script could return. `P.snapshotWidth` set: once
// the outcome shows, run.py resizes the window and the script ends with a
// snapshot of the page.
const r = { version: await bridge.invoke('app_version') };
r.serviceWorker = await settle(
  'serviceWorker' in navigator && navigator.serviceWorker
    ? navigator.serviceWorker.getRegistrations().then((all) => all.length)
    : Promise.resolve('absent'),
);

const versionShown = (text) =>
  [...document.querySelectorAll('[role="dialog"] *')].some((el) => el.children.length === 0 && el.textContent.trim() === text);

try {
  if (!document.querySelector('nav[aria-label="笔记视图"]')) {
    const email = await until(() => byLabel('邮箱') ?? document.querySelector('nav[aria-label="笔记视图"]'), 20000, 'the sign-in form');
    if (email.tagName === 'INPUT') {
      fill(email, P.email);
      fill(byLabel('密码'), P.password);
      email.form.requestSubmit();
    }
  }
  await until(() => document.querySelector('nav[aria-label="笔记视图"]'), 20000, 'the main window');
  const account = await until(
    () => [...document.querySelectorAll('button[aria-label]')].find((b) => visible(b) && b.getAttribute('aria-label').startsWith('账户设置：')),
    10000, 'the account button');
  account.click();
  (await until(() => button('关于Mellora'), 10000, '"关于Mellora"')).click();
  await until(() => versionShown(r.version), 10000, 'the running version on the about page');
  r.versionShown = true;
  r.serviceWorkerAfter = await settle(
    'serviceWorker' in navigator && navigator.serviceWorker
      ? navigator.serviceWorker.getRegistrations().then((all) => all.length)
      : Promise.resolve('absent'),
  );
  if (r.version !== P.version) {
    r.quit = true;
    r.snapshot = Boolean(P.snapshotWidth);
    if (P.snapshotWidth) {
      report({ step: 'resize' });
      await until(() => window.innerWidth === P.snapshotWidth, 10000, 'the resized window');
      await sleep(500);
    }
    return r;
  }

  (await until(() => button('检查更新'), 10000, '"检查更新"')).click();
  const offered = `发现新版本 ${P.next}。确认后可下载并安装。`;
  await until(() => hasText(offered), 20000, 'the offer');
  r.offerShown = true;
  r.notesShown = hasText(P.notes);

  // Everything the install button, the progress bar and the status line show
  // from here on, reported as it changes.
  const seen = { labels: [], progress: [], status: [] };
  const add = (list, value) => {
    if (value != null && list[list.length - 1] !== value) {
      list.push(value);
      report({ step: 'seen', seen });
    }
  };
  const look = () => {
    const install = [...document.querySelectorAll('.ml-settings-update button')][1];
    if (install) add(seen.labels, install.textContent.trim());
    const bar = document.querySelector('progress[aria-label="Windows 桌面更新包下载进度"]');
    if (bar) add(seen.progress, bar.hasAttribute('value') ? Number(bar.value) : 'indeterminate');
    const status = document.querySelector('.ml-settings-update [role="status"]');
    if (status) add(seen.status, status.textContent.trim());
  };
  new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  (await until(() => button(`下载并安装 ${P.next}`), 5000, 'the install button')).click();
  look();
  const outcome = await until(
    () => ['安装更新失败，请稍后重试。', '更新已安装，应用正在重新启动。'].find((text) => hasText(text)),
    60000, 'the outcome of the install');
  r.outcome = outcome;
  r.seen = seen;
  r.offerKept = Boolean(button(`下载并安装 ${P.next}`));
} catch (error) {
  r.uiError = String(error);
  r.uiText = document.body.innerText.slice(0, 600);
}
r.quit = true;
if (P.snapshotWidth && !r.uiError) {
  report({ step: 'resize' });
  await until(() => window.innerWidth === P.snapshotWidth, 10000);
  await sleep(500);
  r.snapshot = true;
}
return r;
