import { defineConfig } from 'vitest/config';

export default defineConfig({
  define: {
    __API_BASE_URL__: JSON.stringify(''),
    __PUBLIC_SHARE_ORIGIN__: JSON.stringify(''),
  },
  test: {
    include: ['client/**/*.test.ts', 'client/**/*.test.tsx'],
    environment: 'node',
  },
});
