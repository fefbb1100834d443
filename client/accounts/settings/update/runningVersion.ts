// The "当前版本" line: the host's or the app's version, read once per page.

import { useEffect, useState } from 'react';
import { appVersion } from '../../../core/platform';
import type { ShellKind } from '../../../core/platform/shellKind';

export const VERSION_READING = '正在读取…';
export const VERSION_UNKNOWN = '未知';
export const VERSION_UNAVAILABLE = '暂不可用';
export const VERSION_WEB = '网页/PWA（无独立版本号）';

/** The version text for an answer of the shell (null: the shell could not tell). */
export async function runningVersionText(shell: ShellKind, read: () => Promise<string | null> = appVersion): Promise<string> {
  if (shell === 'browser') return VERSION_WEB;
  try {
    const version = await read();
    if (version === null) return VERSION_UNAVAILABLE;
    return version.trim() === '' ? VERSION_UNKNOWN : version;
  } catch {
    return VERSION_UNAVAILABLE;
  }
}

export function useRunningVersion(shell: ShellKind): string {
  const [text, setText] = useState(shell === 'browser' ? VERSION_WEB : VERSION_READING);
  useEffect(() => {
    let live = true;
    void runningVersionText(shell).then((value) => live && setText(value));
    return () => {
      live = false;
    };
  }, [shell]);
  return text;
}
