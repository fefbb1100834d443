// Opens the real save dialog and waits; run.py sends SIGTERM meanwhile.
const bytes = btoa('nothing may be written');
bridge.invoke('export_note_file', { defaultFilename: P.filename, contentsBase64: bytes }).then(
  (answer) => report({ step: 'export-answered', answer }),
  (error) => report({ step: 'export-failed', error: String(error) }));
report({ step: 'dialog-requested' });
await sleep(60000);
return { timedOut: true };
