import { describe, expect, it } from 'vitest';
import { drawerWidth, isEdgeSwipeBack, isLeftSwipe, sideColumnMax, toolbarOffset } from './layout';

describe('column widths', () => {
  it.each([
    [800, 188.333], // both terms small: the floor holds
    [1280, 251.86], // 19.4872 % + 2.4209 is the smaller term
    [1024, 196.0], // 33.3333 % − 145.334 is the smaller term
  ])('workspace %i gives side columns up to %f px', (workspace, max) => {
    expect(sideColumnMax(workspace)).toBeCloseTo(max, 0);
  });

  it('caps the drawer at 440 px and 40 px short of the window', () => {
    expect(drawerWidth(390)).toBe(350);
    expect(drawerWidth(1000)).toBe(440);
  });
});

describe('swipes', () => {
  it.each([
    [{ x: 380, y: 300 }, { x: 316, y: 300 }, 390, true], // exactly 64 px
    [{ x: 380, y: 300 }, { x: 317, y: 300 }, 390, false], // 63 px
    [{ x: 360, y: 300 }, { x: 200, y: 300 }, 390, false], // starts 30 px from the edge
    [{ x: 385, y: 300 }, { x: 285, y: 370 }, 390, true], // drift 70 ≤ min(80, 70)
    [{ x: 385, y: 300 }, { x: 285, y: 371 }, 390, false],
    [{ x: 385, y: 300 }, { x: 185, y: 381 }, 390, false], // drift capped at 80
    [{ x: 1020, y: 300 }, { x: 800, y: 300 }, 1024, false], // wide window: nothing
    [{ x: 1020, y: 300 }, { x: 800, y: 300 }, 1023, true],
  ])('from %o to %o in a %i px window: %s', (start, end, width, back) => {
    expect(isEdgeSwipeBack(start, end, width)).toBe(back);
  });

  it('closes the drawer on a left swipe from anywhere', () => {
    expect(isLeftSwipe({ x: 100, y: 10 }, { x: 30, y: 20 })).toBe(true);
    expect(isLeftSwipe({ x: 30, y: 10 }, { x: 100, y: 20 })).toBe(false);
  });
});

describe('toolbar offset', () => {
  it('follows the visual viewport only when a keyboard shrinks it by more than 60 px', () => {
    expect(toolbarOffset(844, 800, 12.6)).toBe(0);
    expect(toolbarOffset(844, 500, 12.6)).toBe(13);
  });
});
