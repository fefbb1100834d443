import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtemp, readdir, readFile, stat } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';

const repo = path.resolve(import.meta.dirname, '../..');
export const serverBinary = process.env.MELLORA_SERVER_BIN ?? path.join(repo, 'build/server/mellora-server');

export interface ServiceOptions {
  /** Data directory to use; a fresh temporary one when absent. */
  dataDir?: string;
  /** Directory served as the web client; the repository's dist/ by default. */
  staticDir?: string;
  downloadsDir?: string;
  /** Origins allowed to call with credentials (e.g. the desktop host's). */
  allowedOrigins?: string[];
  extraArgs?: string[];
  /** Print the service's console output (for debugging a test). */
  verbose?: boolean;
}

export interface RunningService {
  origin: string;
  port: number;
  dataDir: string;
  /** Stops the process gracefully (SIGTERM) and waits for it. */
  stop(): Promise<void>;
  /** Kills the process with SIGKILL and waits for it. */
  kill(): Promise<void>;
  /** Starts it again on the same port and data directory. */
  start(): Promise<void>;
  /** The newest mailed link of this kind for this address, e.g. "http://127.0.0.1:1234/#verify-email/abc". */
  mailLink(kind: 'verify-email' | 'reset-password', email: string): Promise<string>;
  /** Console output so far. */
  output(): string;
}

export async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const address = srv.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      srv.close(() => resolve(port));
    });
  });
}

async function waitUntilAnswering(origin: string, child: ChildProcess, log: () => string): Promise<void> {
  const deadline = Date.now() + 30_000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`note service exited with ${child.exitCode}:\n${log()}`);
    try {
      const res = await fetch(`${origin}/api/auth/me`);
      if (res.status === 401 || res.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`note service did not answer at ${origin} within 30 s:\n${log()}`);
}

export async function startService(options: ServiceOptions = {}): Promise<RunningService> {
  const dataDir = options.dataDir ?? (await mkdtemp(path.join(tmpdir(), 'mellora-e2e-')));
  const port = await freePort();
  const origin = `http://127.0.0.1:${port}`;
  let child: ChildProcess | null = null;
  let log = '';

  const args = [
    '--listen', `127.0.0.1:${port}`,
    '--data-dir', dataDir,
    '--static-dir', options.staticDir ?? path.join(repo, 'dist'),
    '--public-origin', origin,
    '--test-mode',
    ...(options.downloadsDir ? ['--downloads-dir', options.downloadsDir] : []),
    ...(options.allowedOrigins?.length ? ['--allowed-origins', options.allowedOrigins.join(',')] : []),
    ...(options.extraArgs ?? []),
  ];

  async function start(): Promise<void> {
    const proc = spawn(serverBinary, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    child = proc;
    const collect = (chunk: Buffer) => {
      log += chunk.toString();
      if (options.verbose) process.stderr.write(chunk);
    };
    proc.stdout?.on('data', collect);
    proc.stderr?.on('data', collect);
    await waitUntilAnswering(origin, proc, () => log);
  }

  async function end(signal: NodeJS.Signals): Promise<void> {
    const proc = child;
    if (!proc || proc.exitCode !== null || proc.signalCode !== null) return;
    await new Promise<void>((resolve) => {
      proc.once('exit', () => resolve());
      proc.kill(signal);
    });
    child = null;
  }

  async function mailLink(kind: 'verify-email' | 'reset-password', email: string): Promise<string> {
    const dir = path.join(dataDir, 'outbox');
    const deadline = Date.now() + 10_000;
    const pattern = new RegExp(`\\S*#${kind}/[A-Za-z0-9_-]+`);
    while (Date.now() < deadline) {
      let names: string[] = [];
      try {
        names = await readdir(dir);
      } catch {
        names = [];
      }
      // A mail being written is renamed into place when complete; a name
      // that vanishes between listing and reading is simply skipped.
      const read = await Promise.all(
        names.map(async (name) => {
          const file = path.join(dir, name);
          try {
            return { text: await readFile(file, 'utf8'), mtime: (await stat(file)).mtimeMs, name };
          } catch {
            return null;
          }
        }),
      );
      const mails = read.filter((m): m is { text: string; mtime: number; name: string } => m !== null);
      mails.sort((a, b) => b.mtime - a.mtime || b.name.localeCompare(a.name));
      for (const mail of mails) {
        if (!mail.text.includes(email)) continue;
        const found = mail.text.match(pattern);
        if (found) return found[0];
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error(`no ${kind} mail for ${email} in ${dir}`);
  }

  await start();
  return {
    origin,
    port,
    dataDir,
    stop: () => end('SIGTERM'),
    kill: () => end('SIGKILL'),
    start,
    mailLink,
    output: () => log,
  };
}
