import { defineConfig } from 'vitest/config';

export default defineConfig({
  define: {
    __API_BASE_URL__: JSON.stringify(''),
    __PUBLIC_SHARE_ORIGIN__: JSON.stringify(''),
  },
  test: {
    root: new URL('../..', import.meta.url).pathname,
    include: ['bench/body-format/*.bench.ts'],
    environment: 'node',
  },
});
