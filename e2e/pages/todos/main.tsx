// The todo centre on its own, fed from a seeded query cache (no service):
// the benchmark mounts it with many open todos and completes one, and does
// the same with the rows rendered as plain list items for a baseline.

import { createRoot, type Root } from 'react-dom/client';
import { flushSync } from 'react-dom';
import { QueryClient, QueryClientProvider, type InfiniteData } from '@tanstack/react-query';
import { ConfirmProvider } from '../../../client/ui/ConfirmDialog';
import { installShellKind } from '../../../client/core/platform/shellKind';
import { TodoCenter } from '../../../client/todoviews/TodoCenter';
import type { TodoListItem, TodoPage } from '../../../client/todos';
import '../../../client/styles/base.css';
import '../../../client/shell/mainWindow.css';

const OPEN_KEY = ['todos', 'center', 'open', '', '', false, false];
const DONE_KEY = ['todos', 'center', 'completed', '', '', false, false];
const HISTORY_KEY = ['todo-history', false, false, '', ''];

function addDays(days: number): string {
  const d = new Date();
  d.setDate(d.getDate() + days);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

function rows(count: number): TodoListItem[] {
  return Array.from({ length: count }, (_, i) => ({
    id: `t${i}`,
    note_id: `n${Math.floor(i / 10)}`,
    block_key: `k${i % 10}`,
    text: `第 ${i + 1} 项：整理客户回访记录并按紧急程度分类 **重要**`,
    done: false,
    completed_at: null,
    due_date: i % 7 === 0 ? null : addDays((i % 40) - 10),
    due_time: i % 5 === 0 ? '09:30' : null,
    priority: i % 50 === 0 ? 1 : null,
    recurrence_frequency: i % 9 === 0 ? 'weekly' : null,
    recurrence_interval: i % 9 === 0 ? 1 : null,
    recurrence_weekday: i % 9 === 0 ? 3 : null,
    recurrence_day_of_month: null,
    indent_level: i % 4,
    line_index: i % 10,
    note_title: `笔记 ${Math.floor(i / 10)}`,
    note_date: addDays(-(i % 30)),
    note_rev: 3,
    task_order: (i % 10) + 1,
  }));
}

function pages(items: TodoListItem[], total: number, size = 200): InfiniteData<TodoPage<TodoListItem>> {
  const out: TodoPage<TodoListItem>[] = [];
  for (let at = 0; at < items.length; at += size) out.push({ total, items: items.slice(at, at + size) });
  return { pages: out, pageParams: out.map((_, i) => i * size) };
}

function PlainRows({ items }: { items: TodoListItem[] }) {
  return (
    <ul>
      {items.map((t) => (
        <li key={t.id}>{t.text}</li>
      ))}
    </ul>
  );
}

installShellKind('browser');
const plain = new URLSearchParams(location.search).has('plain');
let root: Root | null = null;
let client: QueryClient;
let items: TodoListItem[] = [];

function renderPlain() {
  root!.render(<PlainRows items={items} />);
}

declare global {
  interface Window {
    todoPage: { mount(count: number): void; completeOne(): void };
  }
}

window.todoPage = {
  mount(count) {
    root?.unmount();
    document.getElementById('root')!.innerHTML = '';
    items = rows(count);
    root = createRoot(document.getElementById('root')!);
    if (plain) {
      flushSync(renderPlain);
      return;
    }
    client = new QueryClient({ defaultOptions: { queries: { staleTime: Infinity, retry: false } } });
    client.setQueryData(OPEN_KEY, pages(items, items.length));
    client.setQueryData(DONE_KEY, { pages: [{ total: 0, items: [] }], pageParams: [0] });
    client.setQueryData(HISTORY_KEY, { pages: [{ total: 0, items: [] }], pageParams: [0] });
    flushSync(() =>
      root!.render(
        <QueryClientProvider client={client}>
          <ConfirmProvider>
            <TodoCenter account="bench" offline={false} desktop={false} narrow={false} dateMode="due_date" onOpenTodo={() => {}} />
          </ConfirmProvider>
        </QueryClientProvider>,
      ),
    );
  },
  // The answer of one completion: the row leaves the open list and joins the completed one.
  completeOne() {
    const [first, ...rest] = items;
    items = rest;
    if (plain) {
      flushSync(renderPlain);
      return;
    }
    flushSync(() => {
      client.setQueryData(OPEN_KEY, pages(items, items.length));
      client.setQueryData(DONE_KEY, { pages: [{ total: 1, items: [{ ...first, done: true, completed_at: new Date().toISOString() }] }], pageParams: [0] });
    });
  },
};
