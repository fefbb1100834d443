// Export in the desktop host: sign in through the form, open the note the
// test made through the service, and export it in each format from the note
// page's menu. The host's save dialog answers with --test-save-dir, so each
// export is written there under its default file name.
const r = { exported: [] };
const menuItem = (label) =>
  [...document.querySelectorAll('[role="menuitem"]')].find((el) => visible(el) && el.textContent.trim() === label) ?? null;
const menuOpen = () => Boolean(document.querySelector('[role="menu"][aria-label="导出格式"]'));
try {
  const email = await until(() => byLabel('邮箱'), 20000, 'the sign-in form');
  fill(email, P.email);
  fill(byLabel('密码'), P.password);
  email.form.requestSubmit();
  await until(() => document.querySelector('nav[aria-label="笔记视图"]'), 20000, 'the main window');
  (await until(() => button('最近修改'), 10000, '"最近修改"')).click();
  const row = await until(
    () => [...document.querySelectorAll('button')].find((b) => visible(b) && b.textContent.includes(P.title)),
    20000, 'the note in "最近修改"');
  row.click();
  await until(() => {
    const field = byLabel('笔记标题');
    return field && field.value === P.title;
  }, 20000, 'the note opened');
  for (const label of P.formats) {
    if (!menuOpen()) (await until(() => button('导出'), 10000, '"导出"')).click();
    (await until(() => menuItem(label), 10000, label)).click();
    // A saved export closes the menu; a failure stays in it as an alert.
    await until(() => !menuOpen() || document.querySelector('.export-menu [role="alert"]'), 60000, `the ${label} export`);
    const alert = document.querySelector('.export-menu [role="alert"]');
    if (alert) throw new Error(`${label}: ${alert.textContent}`);
    r.exported.push(label);
  }
} catch (error) {
  r.uiError = String(error);
  r.uiText = document.body.innerText.slice(0, 400);
}
r.quit = true;
return r;
