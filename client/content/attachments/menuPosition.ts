export const ATTACHMENT_MENU_WIDTH = 168;
export const ATTACHMENT_MENU_HEIGHT = 42;
const MARGIN = 8;

/** Where the attachment menu opens: at the pointer, kept 8 px inside the window. */
export function attachmentMenuPosition(
  x: number,
  y: number,
  windowWidth: number,
  windowHeight: number,
): { left: number; top: number } {
  const clamp = (value: number, size: number, room: number) =>
    Math.max(MARGIN, Math.min(value, room - size - MARGIN));
  return { left: clamp(x, ATTACHMENT_MENU_WIDTH, windowWidth), top: clamp(y, ATTACHMENT_MENU_HEIGHT, windowHeight) };
}
