import { describe, expect, test, vi } from 'vitest';
import { serviceImageObjectUrl } from './images';

function answer(status: number): Response {
  return new Response(status === 200 ? new Blob([new Uint8Array([137, 80, 78, 71])], { type: 'image/png' }) : null, { status });
}

describe('service images in a native shell', () => {
  test('are read once, with the session credentials, and shown from an object address', async () => {
    const load = vi.fn(async () => answer(200));
    const url = 'http://127.0.0.1:8080/api/attachments/a1';
    const first = await serviceImageObjectUrl(url, load as unknown as typeof fetch);
    const second = await serviceImageObjectUrl(url, load as unknown as typeof fetch);
    expect(first).toMatch(/^blob:/);
    expect(second).toBe(first);
    expect(load).toHaveBeenCalledTimes(1);
    expect(load).toHaveBeenCalledWith(url, { credentials: 'include' });
  });

  test('a refused read is not kept, so the next view tries again', async () => {
    const load = vi.fn(async () => answer(401));
    const url = 'http://127.0.0.1:8080/api/attachments/a2';
    await expect(serviceImageObjectUrl(url, load as unknown as typeof fetch)).rejects.toThrow('401');
    load.mockImplementation(async () => answer(200));
    await expect(serviceImageObjectUrl(url, load as unknown as typeof fetch)).resolves.toMatch(/^blob:/);
    expect(load).toHaveBeenCalledTimes(2);
  });

  test('old object addresses are released beyond the bound', async () => {
    const revoke = vi.spyOn(URL, 'revokeObjectURL');
    const load = (async () => answer(200)) as unknown as typeof fetch;
    const first = await serviceImageObjectUrl('http://s/api/attachments/bound-0', load);
    for (let i = 1; i <= 70; i += 1) await serviceImageObjectUrl(`http://s/api/attachments/bound-${i}`, load);
    await Promise.resolve();
    expect(revoke).toHaveBeenCalledWith(first);
    revoke.mockRestore();
  });
});
