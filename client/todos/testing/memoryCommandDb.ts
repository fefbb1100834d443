import type { Table } from 'dexie';
import type { TodoCommandDatabase } from '../commandStore';

/**
 * The part of the offline store's `todoCommands` table that the queue uses,
 * in memory, for seeded runs by the thousand. Read-write transactions run one
 * at a time, as IndexedDB runs them on one table; a transaction that throws
 * leaves nothing behind.
 */
export function memoryCommandDb(): TodoCommandDatabase & { rows: Map<string, any> } {
  let rows = new Map<string, any>();
  let tail: Promise<unknown> = Promise.resolve();
  const copy = (row: any) => structuredClone(row);
  const table = {
    get: async (id: string) => (rows.has(id) ? copy(rows.get(id)) : undefined),
    put: async (row: any) => void rows.set(row.id, copy(row)),
    add: async (row: any) => {
      if (rows.has(row.id)) throw new Error(`duplicate key ${row.id}`);
      rows.set(row.id, copy(row));
    },
    delete: async (id: string) => void rows.delete(id),
    where: (field: string) => ({
      equals: (value: unknown) => {
        const matches = () => [...rows.values()].filter((row) => row[field] === value).map(copy);
        return { toArray: async () => matches(), count: async () => matches().length };
      },
    }),
  };
  const db = {
    get rows() {
      return rows;
    },
    todoCommands: table as unknown as Table<any, string>,
    transaction<T>(_mode: 'rw' | 'r', _table: unknown, scope: () => Promise<T>): Promise<T> {
      const run = tail.then(async () => {
        const before = new Map(rows);
        try {
          return await scope();
        } catch (error) {
          rows = before;
          throw error;
        }
      });
      tail = run.catch(() => undefined);
      return run;
    },
  };
  return db as unknown as TodoCommandDatabase & { rows: Map<string, any> };
}
