import { defineConfig } from 'vitest/config';

// Browser tests drive Debian's Chromium against the real note service.
// They share one machine with two cores: run files one after another.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    testTimeout: 120_000,
    hookTimeout: 180_000,
    fileParallelism: false,
    // A loaded CI machine can take more than the default second to show a
    // change; a poll whose condition already holds returns at once.
    expect: { poll: { timeout: 10_000 } },
  },
});
