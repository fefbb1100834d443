import { describe, expect, it } from 'vitest';
import { ApiError } from './api';
import { serviceOrLocal } from './serviceOrLocal';

const unreachable = new TypeError('Failed to fetch');
const refused = new ApiError(403, '没有权限。');
const needsConnection = new Error('回收站需要联网访问。');

type Read = () => Promise<string>;
type Local = () => Promise<string | null>;
const fails = (error: unknown): Read => () => Promise.reject(error);

describe('serviceOrLocal', () => {
  it.each<[string, Read, Local, unknown]>([
    ['the service answers', async () => 'service', async () => 'local', 'service'],
    ['unreachable: the local copy answers', fails(unreachable), async () => 'local', 'local'],
    ['unreachable, no local copy: the failure stands', fails(unreachable), async () => null, unreachable],
    ['a refusal stands', fails(refused), async () => 'local', refused],
    ['a failing local read raises its own error', fails(unreachable), () => Promise.reject(needsConnection), needsConnection],
  ])('%s', async (_name, read, local, expected) => {
    const answer = await serviceOrLocal<string>(read, local).catch((error: unknown) => error);
    expect(answer).toBe(expected);
  });
});
