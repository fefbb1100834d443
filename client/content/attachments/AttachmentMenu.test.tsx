// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AttachmentMenu } from './AttachmentMenu';
import { createDoubleTapTracker } from './doubleTap';
import { attachmentMenuPosition } from './menuPosition';

afterEach(cleanup);

describe('attachmentMenuPosition', () => {
  it.each([
    [[100, 100, 1000, 800], { left: 100, top: 100 }],
    [[990, 790, 1000, 800], { left: 1000 - 168 - 8, top: 800 - 42 - 8 }],
    [[2, 3, 1000, 800], { left: 8, top: 8 }],
  ])('%j → %j', ([x, y, width, height], expected) => {
    expect(attachmentMenuPosition(x, y, width, height)).toEqual(expected);
  });
});

describe('AttachmentMenu', () => {
  it('offers 另存为, which closes the menu and downloads', () => {
    const onSaveAs = vi.fn();
    const onClose = vi.fn();
    render(<AttachmentMenu x={10} y={10} onSaveAs={onSaveAs} onClose={onClose} />);
    screen.getByRole('menu', { name: '附件操作' });
    fireEvent.click(screen.getByRole('menuitem', { name: '另存为' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onSaveAs).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a press outside', () => fireEvent.pointerDown(document.body)],
    ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' })],
    ['a resize', () => fireEvent(window, new Event('resize'))],
    ['a scroll anywhere', () => fireEvent.scroll(document.body)],
  ])('closes on %s', (_label, act) => {
    const onClose = vi.fn();
    render(<AttachmentMenu x={10} y={10} onSaveAs={() => {}} onClose={onClose} />);
    fireEvent.pointerDown(screen.getByRole('menu'));
    expect(onClose).not.toHaveBeenCalled();
    act();
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('createDoubleTapTracker', () => {
  it('pairs two close taps on the same attachment within 450 ms', () => {
    const tracker = createDoubleTapTracker();
    const tap = (key: string, x: number, time: number) => tracker.tap({ key, x, y: 0, time });
    expect([tap('a', 0, 0), tap('a', 5, 450)]).toEqual([false, true]);
    expect(tap('a', 0, 1000)).toBe(false); // a third tap starts a new pair
    expect([tap('a', 0, 2000), tap('a', 0, 2451)]).toEqual([false, false]); // too slow
    expect([tap('a', 0, 3000), tap('a', 10, 3100)]).toEqual([false, false]); // moved 10 px
    expect([tap('a', 0, 4000), tap('b', 0, 4100)]).toEqual([false, false]); // another attachment
  });
});
