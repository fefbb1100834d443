// @vitest-environment jsdom
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installServiceOrigin } from '../core/api';
import { TaxonomyPanel } from './TaxonomyPanel';
import { tagsKey, topicsKey } from './taxonomyApi';
import type { Topic } from './topicTree';

// jsdom has no PointerEvent: a mouse event with the pointer fields the panel reads.
class TestPointerEvent extends MouseEvent {
  pointerId: number;
  pointerType: string;
  constructor(type: string, init: PointerEventInit = {}) {
    super(type, init);
    this.pointerId = init.pointerId ?? 1;
    this.pointerType = init.pointerType ?? 'mouse';
  }
}

const topics: Topic[] = [
  { id: 'a', name: '生活', parent_id: null, sort_order: 0, color: null, note_count: 0 },
  { id: 'b', name: '工作', parent_id: null, sort_order: 1, color: null, note_count: 0 },
];

let moves: { url: string; body: unknown }[];

beforeEach(() => {
  vi.useFakeTimers();
  moves = [];
  if (!('PointerEvent' in window)) vi.stubGlobal('PointerEvent', TestPointerEvent);
  installServiceOrigin('https://notes.example');
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    if (init.method === 'PUT') {
      moves.push({ url, body: JSON.parse(String(init.body)) });
      return new Response(null, { status: 204 });
    }
    return new Response(JSON.stringify(url.includes('/tags') ? [] : topics), { status: 200 });
  });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function renderPanel() {
  const client = new QueryClient({ defaultOptions: { queries: { staleTime: Infinity, retry: false } } });
  client.setQueryData(topicsKey, topics);
  client.setQueryData(tagsKey, []);
  render(
    <QueryClientProvider client={client}>
      <TaxonomyPanel selectedTopicId={null} selectedTagId={null} confirm={async () => false} onSelectTopic={() => {}} onSelectTag={() => {}} />
    </QueryClientProvider>,
  );
  const handle = screen.getByRole('button', { name: '长按后拖动主题以调整顺序或归属：工作' });
  // Releasing over the row of 生活, below its "before" zone: into 生活.
  const row = document.querySelector('[data-topic-row="a"]') as HTMLElement;
  row.getBoundingClientRect = () => ({ top: 100, bottom: 140, left: 0, right: 200, height: 40, width: 200, x: 0, y: 100, toJSON() {} });
  document.elementFromPoint = () => row;
  return handle;
}

describe('long-press drag of a topic', () => {
  it('starts after 420 ms of a still press and moves the topic where it is released', async () => {
    const handle = renderPanel();
    fireEvent.pointerDown(handle, { pointerId: 7, pointerType: 'touch', button: 0, clientX: 10, clientY: 10 });
    act(() => void vi.advanceTimersByTime(420));
    fireEvent.pointerMove(handle, { pointerId: 7, pointerType: 'touch', clientX: 20, clientY: 130 });
    fireEvent.pointerUp(handle, { pointerId: 7, pointerType: 'touch', clientX: 20, clientY: 130 });
    await act(async () => void (await vi.runAllTimersAsync()));
    expect(moves).toEqual([{ url: 'https://notes.example/api/taxonomy/topics/b/move', body: { parent_id: 'a', before_id: null } }]);
  });

  it('starts no drag when the pointer moves 9 pixels within the first 420 ms', async () => {
    const handle = renderPanel();
    fireEvent.pointerDown(handle, { pointerId: 7, pointerType: 'touch', button: 0, clientX: 10, clientY: 10 });
    act(() => void vi.advanceTimersByTime(200));
    fireEvent.pointerMove(handle, { pointerId: 7, pointerType: 'touch', clientX: 19, clientY: 10 });
    act(() => void vi.advanceTimersByTime(400));
    fireEvent.pointerUp(handle, { pointerId: 7, pointerType: 'touch', clientX: 20, clientY: 130 });
    await act(async () => void (await vi.runAllTimersAsync()));
    expect(moves).toEqual([]);
  });

  it('leaves the mouse to drag and drop', async () => {
    const handle = renderPanel();
    fireEvent.pointerDown(handle, { pointerId: 1, pointerType: 'mouse', button: 0, clientX: 10, clientY: 10 });
    act(() => void vi.advanceTimersByTime(500));
    fireEvent.pointerUp(handle, { pointerId: 1, pointerType: 'mouse', clientX: 20, clientY: 130 });
    await act(async () => void (await vi.runAllTimersAsync()));
    expect(moves).toEqual([]);
  });
});
