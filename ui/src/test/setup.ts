import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";
import { installMockHost } from "./mockHost";

// A loaded machine can take more than the default second to show what a test waits for.
configure({ asyncUtilTimeout: 10_000 });

beforeEach(() => {
  window.localStorage.clear();
  installMockHost();
});

afterEach(() => {
  cleanup();
});
