import { describe, expect, it } from 'vitest';
import { parseRoute } from './sessionRoute';

const t32 = 'a'.repeat(31) + '_';
const t128 = 'Z9-_'.repeat(32);
const t43 = 'A'.repeat(42) + '-';

describe('parseRoute', () => {
  it.each([
    [`#reset-password/${t32}`, { page: 'reset-password', token: t32 }],
    [`#reset-password/${t128}`, { page: 'reset-password', token: t128 }],
    [`#verify-email/${t32}`, { page: 'verify-email', token: t32 }],
    [`#share/${t43}`, { page: 'share', token: t43 }],
    [`#verify-email/${'a'.repeat(31)}`, { page: 'app' }],
    [`#verify-email/${t128}x`, { page: 'app' }],
    [`#verify-email/${'a'.repeat(31)}!`, { page: 'app' }],
    [`#verify-email/${t32}/extra`, { page: 'app' }],
    [`#share/${t43}x`, { page: 'app' }],
    [`#share/${'A'.repeat(42)}`, { page: 'app' }],
    ['#share/', { page: 'app' }],
    ['', { page: 'app' }],
    ['#', { page: 'app' }],
    ['#todos', { page: 'app' }],
  ])('%s', (hash, expected) => {
    expect(parseRoute(hash)).toEqual(expected);
  });
});
