// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { bytesToBase64, deliverFile, FileDeliveryError } from './fileDelivery';
import { errorMessage } from '../api';

const file = { filename: '报告.pdf', type: 'application/pdf', bytes: new Uint8Array([0, 1, 2, 250, 251, 252]) };

afterEach(() => {
  delete window.__MELLORA_HOST__;
  delete window.Capacitor;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function installHost(invoke: (command: string, args?: Record<string, unknown>) => Promise<unknown>) {
  window.__MELLORA_HOST__ = { invoke: vi.fn(invoke), listen: () => () => {} };
  return window.__MELLORA_HOST__.invoke as ReturnType<typeof vi.fn>;
}

describe('deliverFile', () => {
  it('encodes large files in standard base64', () => {
    const big = new Uint8Array(300_000).map((_, i) => i % 256);
    expect(bytesToBase64(big)).toBe(Buffer.from(big).toString('base64'));
  });

  it.each([
    ['a saved path', '/home/u/报告.pdf', 'saved'],
    ['null (dialog cancelled)', null, 'cancelled'],
    ['an empty string', '', 'cancelled'],
  ])('desktop: %s answers %s', async (_label, answer, expected) => {
    const invoke = installHost(async () => answer);
    expect(await deliverFile(file)).toBe(expected);
    expect(invoke).toHaveBeenCalledWith('export_note_file', { defaultFilename: '报告.pdf', contentsBase64: 'AAEC+vv8' });
  });

  it('desktop: a host failure is an error without the host text, so callers show their own sentence', async () => {
    installHost(async () => {
      throw new Error('payload too large');
    });
    const failure = await deliverFile(file).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(FileDeliveryError);
    expect(errorMessage(failure)).toBe('请求暂时失败，请检查连接后重试。');
  });

  it('android: hands the file to the NoteExport plug-in', async () => {
    const exportFile = vi.fn(async () => undefined);
    window.Capacitor = { isNativePlatform: () => true, getPlatform: () => 'android', Plugins: { NoteExport: { exportFile } } };
    expect(await deliverFile(file)).toBe('saved');
    expect(exportFile).toHaveBeenCalledWith({ filename: '报告.pdf', mimeType: 'application/pdf', base64: 'AAEC+vv8' });
  });

  it('browser: clicks a hidden download link and releases the address after 1000 ms', async () => {
    vi.useFakeTimers();
    const created: Blob[] = [];
    URL.createObjectURL = vi.fn((blob: Blob) => {
      created.push(blob);
      return 'blob:mellora/1';
    });
    URL.revokeObjectURL = vi.fn();
    const clicks: { download: string; href: string; attached: boolean }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push({ download: this.download, href: this.href, attached: this.isConnected });
    });
    expect(await deliverFile(file)).toBe('saved');
    expect(clicks).toEqual([{ download: '报告.pdf', href: 'blob:mellora/1', attached: true }]);
    expect(created[0].type).toBe('application/pdf');
    expect(document.querySelectorAll('a')).toHaveLength(0);
    vi.advanceTimersByTime(999);
    expect(URL.revokeObjectURL).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:mellora/1');
  });
});
