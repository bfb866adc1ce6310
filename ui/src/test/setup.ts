import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";
import { installMockHost } from "./mockHost";

beforeEach(() => {
  window.localStorage.clear();
  installMockHost();
});

afterEach(() => {
  cleanup();
});
