import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "jsdom",
    // localStorage needs a real origin; the app's own scheme is not one jsdom knows.
    environmentOptions: { jsdom: { url: "http://localhost/" } },
    include: ["tests/pages/**/*.test.ts"],
    restoreMocks: true,
  },
});
