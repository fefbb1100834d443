// Where the column menu opens: 4 px below its button, or above it when it
// would leave the window, and at least 8 px from the window's edges.

export const MENU_GAP = 4;
export const MENU_MARGIN = 8;

export interface Box {
  left: number;
  top: number;
  bottom: number;
}

export function columnMenuPosition(
  anchor: Box,
  menu: { width: number; height: number },
  viewport: { width: number; height: number },
): { left: number; top: number } {
  let top = anchor.bottom + MENU_GAP;
  if (top + menu.height > viewport.height - MENU_MARGIN) top = anchor.top - MENU_GAP - menu.height;
  top = Math.max(MENU_MARGIN, Math.min(top, viewport.height - MENU_MARGIN - menu.height));
  const left = Math.max(MENU_MARGIN, Math.min(anchor.left, viewport.width - MENU_MARGIN - menu.width));
  return { left, top };
}
