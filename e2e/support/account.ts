import type { RunningService } from './service';

export interface TestUser {
  username: string;
  email: string;
  password: string;
}

let counter = 0;

export function uniqueUser(prefix = 'user'): TestUser {
  counter += 1;
  const tag = `${Date.now().toString(36)}${counter}`;
  return { username: `${prefix}${tag}`, email: `${prefix}${tag}@example.test`, password: 'correct horse battery' };
}

async function post(service: RunningService, path: string, body: unknown, cookie?: string): Promise<Response> {
  return fetch(`${service.origin}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(cookie ? { Cookie: cookie } : {}) },
    body: JSON.stringify(body),
  });
}

/** Registers an account through the API and follows its verification mail. */
export async function createVerifiedAccount(service: RunningService, user: TestUser = uniqueUser()): Promise<TestUser> {
  const registered = await post(service, '/api/auth/register', user);
  if (!registered.ok) throw new Error(`register failed: ${registered.status} ${await registered.text()}`);
  const link = await service.mailLink('verify-email', user.email);
  const token = link.split('#verify-email/')[1];
  const verified = await post(service, '/api/auth/verify-email', { token });
  if (!verified.ok) throw new Error(`verify failed: ${verified.status} ${await verified.text()}`);
  return user;
}

/** Signs in through the API and returns the session cookie header value. */
export async function apiLogin(service: RunningService, user: TestUser, platform = 'web'): Promise<string> {
  const res = await post(service, '/api/auth/login', {
    email: user.email,
    password: user.password,
    device_label: 'e2e',
    client_platform: platform,
  });
  if (!res.ok) throw new Error(`login failed: ${res.status} ${await res.text()}`);
  const cookies = res.headers.getSetCookie().map((c) => c.split(';')[0]);
  return cookies.join('; ');
}
