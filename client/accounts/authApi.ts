// The account calls of the mail-link flows. Sign-in and registration live
// with the session (core/session.ts), since they change local data.

import { ApiResponseError, apiRequest, apiSend } from '../core/api';

export const PASSWORD_MISMATCH_TEXT = '两次输入的密码不一致。';

function messageOf(answer: unknown): string | null {
  if (typeof answer === 'object' && answer !== null && typeof (answer as { message?: unknown }).message === 'string') {
    return (answer as { message: string }).message;
  }
  return null;
}

const post = (path: string, body: unknown) => apiRequest<unknown>(path, { method: 'POST', body: JSON.stringify(body) });

/** Asks for a password-reset mail; answers the service's notice, if any. */
export async function requestPasswordReset(email: string): Promise<string | null> {
  try {
    return messageOf(await post('/api/auth/forgot-password', { email: email.trim() }));
  } catch (error) {
    // The notice is optional: a success without a body still sent the mail.
    if (error instanceof ApiResponseError) return null;
    throw error;
  }
}

/** Asks for another verification mail; answers the service's notice, if any. */
export async function resendVerification(email: string): Promise<string | null> {
  return messageOf(await post('/api/auth/resend-verification', { email: email.trim() }));
}

const verifications = new Map<string, Promise<void>>();

/**
 * Verifies an address with the token from its mail. A token is sent once per
 * page: it is single-use, and a second try would report the first success as
 * a failure.
 */
export function verifyEmail(token: string): Promise<void> {
  let pending = verifications.get(token);
  if (!pending) {
    pending = apiSend('/api/auth/verify-email', { method: 'POST', body: JSON.stringify({ token }) });
    verifications.set(token, pending);
    // A failure may be transient: allow another try when the page asks again.
    pending.catch(() => verifications.delete(token));
  }
  return pending;
}

/** Sets a new password with the token from a reset mail. */
export async function resetPassword(token: string, newPassword: string): Promise<void> {
  await apiSend('/api/auth/reset-password', {
    method: 'POST',
    body: JSON.stringify({ token, new_password: newPassword }),
  });
}
