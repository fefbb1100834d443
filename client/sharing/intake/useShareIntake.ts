// The main window's side of the share intake: takes over what the Android
// shell holds when the user is signed in (and on focus, visibility and app
// resume), keeps the destination dialog open while the user has waiting
// shares, and counts them for the banner.

import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { canReceiveShares, onAppResumed } from '../../core/platform/shareIntake';
import { pendingShares, type PendingShare } from './pending';

export interface ShareIntake {
  /** The share the dialog shows, or null. */
  current: PendingShare | null;
  waiting: number;
  dialogOpen: boolean;
  openDialog(): void;
  later(): void;
  saved(share: PendingShare): void;
}

export function useShareIntake(userId: string): ShareIntake {
  const [dialogOpen, setDialogOpen] = useState(false);
  const all = useSyncExternalStore(
    (listener) => pendingShares.subscribe(listener),
    () => pendingShares.all(),
  );
  const mine = useMemo(() => all.filter((share) => share.userId === userId), [all, userId]);

  const takeOver = useCallback(async () => {
    if (await pendingShares.takeOver(userId)) setDialogOpen(true);
  }, [userId]);

  useEffect(() => {
    void takeOver();
    if (!canReceiveShares()) return;
    // Focus, the page becoming visible and the app becoming active again.
    return onAppResumed(() => void takeOver());
  }, [takeOver]);

  return {
    current: mine[0] ?? null,
    waiting: mine.length,
    dialogOpen: dialogOpen && mine.length > 0,
    openDialog: () => setDialogOpen(true),
    later: () => setDialogOpen(false),
    saved: (share) => pendingShares.remove(share.id),
  };
}
