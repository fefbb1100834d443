// The sign-out hook: the session's sign-out with the confirmation dialog.

import { useCallback } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { signOut, type SignOutResult } from '../core/session';
import { useSessionState } from '../core/sessionHooks';
import { useConfirm } from '../ui/ConfirmDialog';

/**
 * Sign-out with its confirmation. `signOut()` answers how it went; the caller
 * shows a failure's `message` as an error notice.
 */
export function useSignOut(): { signOut: () => Promise<SignOutResult>; signingOut: boolean } {
  const confirm = useConfirm();
  const client = useQueryClient();
  const { signingOut } = useSessionState();
  const run = useCallback(() => signOut(confirm, client), [confirm, client]);
  return { signOut: run, signingOut };
}
