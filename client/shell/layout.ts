// Geometry of the main window: column widths of the wide layout, the swipe
// gestures of the narrow layout and the toolbar offset under an on-screen
// keyboard. Pure functions so the thresholds can be tested exactly.

export const COLUMN_GAP = 14.6667;
export const SIDE_COLUMN_MIN = 175;
export const CENTRE_COLUMN_MIN = 420;
export const DRAWER_MAX_WIDTH = 440;
export const NARROW_COLUMN_MAX = 680;

/** Upper bound W of a side column for a workspace width. */
export function sideColumnMax(workspace: number): number {
  return Math.max(188.333, Math.min(0.194872 * workspace + 2.4209, 0.333333 * workspace - 145.334));
}

/** Width of the drawer in the narrow layout. */
export function drawerWidth(windowWidth: number): number {
  return Math.min(DRAWER_MAX_WIDTH, windowWidth - 40);
}

/**
 * CSS grid columns of the wide layout. Side columns run from 175 px to W and
 * the centre takes the rest, never below 420 px.
 */
export function wideGridColumns(workspace: number, left: boolean, right: boolean): string {
  const side = `minmax(${SIDE_COLUMN_MIN}px, ${sideColumnMax(workspace).toFixed(3)}px)`;
  const centre = `minmax(${CENTRE_COLUMN_MIN}px, 1fr)`;
  return [left ? side : null, centre, right ? side : null].filter(Boolean).join(' ');
}

export interface Point {
  x: number;
  y: number;
}

export const EDGE_START = 24;
export const SWIPE_MIN = 64;

/** A leftward swipe: at least 64 px left, vertical drift at most min(80, 0.7 × horizontal). */
export function isLeftSwipe(start: Point, end: Point): boolean {
  const dx = start.x - end.x;
  const dy = Math.abs(end.y - start.y);
  return dx >= SWIPE_MIN && dy <= Math.min(80, 0.7 * dx);
}

/** The back gesture of the editor page: a left swipe that starts within 24 px of the right edge. */
export function isEdgeSwipeBack(start: Point, end: Point, windowWidth: number): boolean {
  return windowWidth <= 1023 && start.x >= windowWidth - EDGE_START && isLeftSwipe(start, end);
}

/** Offset of the editor toolbar when an on-screen keyboard shrinks the visual viewport. */
export function toolbarOffset(layoutHeight: number, visualHeight: number, visualTop: number): number {
  return layoutHeight - visualHeight > 60 ? Math.round(visualTop) : 0;
}
