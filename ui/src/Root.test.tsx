import { act, screen, waitFor } from "@testing-library/react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { renderPage } from "./Root";

const TOASTER = "section[aria-label^='Notifications']";
let root: Root | null = null;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.documentElement.classList.remove("hud");
  document.body.replaceChildren();
});

async function renderWith(hash: string) {
  const container = document.body.appendChild(document.createElement("div"));
  root = createRoot(container);
  // Lets the main window's first calls to the host settle inside act.
  await act(async () => {
    renderPage(root!, hash);
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

describe("page root", () => {
  it("shows only the HUD page for exactly #hud, with a transparent page", async () => {
    await renderWith("#hud");
    expect(document.documentElement).toHaveClass("hud");
    // The HUD view is a chunk of its own, fetched by this page only.
    await waitFor(() => expect(document.querySelector("[data-view=hud]")).not.toBeNull());
    expect(screen.queryByRole("navigation")).toBeNull();
    expect(document.querySelector(TOASTER)).toBeNull();
  });

  it.each(["", "#HUD", "#hud2", "#/hud", "# hud"])("shows the main window with its toaster for %j", async (hash) => {
    await renderWith(hash);
    expect(document.documentElement).not.toHaveClass("hud");
    expect(screen.getByRole("navigation", { name: "Primary" })).toBeInTheDocument();
    expect(document.querySelector(TOASTER)).not.toBeNull();
  });
});
