// The page closes the window while this script is still running: the host
// must go down cleanly although the script's completion arrives late.
bridge.invoke('window_close').catch(() => {});
await sleep(P.delay);
return { finished: true };
