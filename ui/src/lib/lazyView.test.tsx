import { act, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { useEffect } from "react";
import { lazyView, useDialogMount } from "./lazyView";

type Module = { Greeting: (props: { name: string }) => React.ReactNode };
const greetingModule: Module = { Greeting: ({ name }) => <p>hello {name}</p> };

function deferredModule() {
  let resolve!: (module: Module) => void;
  const promise = new Promise<Module>((done) => (resolve = done));
  const load = vi.fn(() => promise);
  return { load, finish: () => resolve(greetingModule) };
}

describe("lazyView", () => {
  it("renders the view with its props once its chunk has loaded, loading it once", async () => {
    const { load, finish } = deferredModule();
    const Greeting = lazyView(load, "Greeting");
    expect(load).not.toHaveBeenCalled();
    const { container } = render(<Greeting name="Ada" />);
    expect(container).toBeEmptyDOMElement();
    await act(async () => finish());
    expect(screen.getByText("hello Ada")).toBeInTheDocument();
    void Greeting.preload();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("renders a preloaded view at once", async () => {
    const { load, finish } = deferredModule();
    const Greeting = lazyView(load, "Greeting");
    const preloaded = Greeting.preload();
    finish();
    await preloaded;
    render(<Greeting name="Grace" />);
    expect(screen.getByText("hello Grace")).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("fetches again at the first render after a failed preload", async () => {
    const load = vi
      .fn<() => Promise<Module>>()
      .mockRejectedValueOnce(new Error("chunk not found"))
      .mockResolvedValue(greetingModule);
    const Greeting = lazyView(load, "Greeting");
    await expect(Greeting.preload()).rejects.toThrow("chunk not found");
    render(<Greeting name="Alan" />);
    expect(await screen.findByText("hello Alan")).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(2);
  });

  it("keeps the page up when a chunk cannot be fetched", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const Greeting = lazyView(() => Promise.reject<Module>(new Error("chunk not found")), "Greeting");
    const { container } = render(<Greeting name="Edsger" />);
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith("[views] cannot load Greeting:", expect.any(Error)));
    expect(container).toBeEmptyDOMElement();
    error.mockRestore();
  });
});

describe("a view that cannot load", () => {
  it("tells so once, and fetches again when it is mounted anew", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const load = vi
      .fn<() => Promise<Module>>()
      .mockRejectedValueOnce(new Error("chunk not found"))
      .mockResolvedValue(greetingModule);
    const Greeting = lazyView(load, "Greeting");
    const onLoadFailed = vi.fn();
    const first = render(<Greeting name="Barbara" onLoadFailed={onLoadFailed} />);
    await vi.waitFor(() => expect(onLoadFailed).toHaveBeenCalledWith(expect.any(Error)));
    first.rerender(<Greeting name="Barbara" onLoadFailed={onLoadFailed} />);
    expect(first.container).toBeEmptyDOMElement();
    first.unmount();
    render(<Greeting name="Barbara" onLoadFailed={onLoadFailed} />);
    expect(await screen.findByText("hello Barbara")).toBeInTheDocument();
    expect(onLoadFailed).toHaveBeenCalledTimes(1);
    expect(load).toHaveBeenCalledTimes(2);
  });
});

describe("useDialogMount", () => {
  function Probe({ open, fail }: { open: boolean; fail?: boolean }) {
    const dialog = useDialogMount(open);
    const { loadFailed } = dialog;
    useEffect(() => {
      if (fail) loadFailed();
    }, [fail, loadFailed]);
    return <p>{dialog.mounted ? "mounted" : "not mounted"}</p>;
  }

  it("mounts at the first opening and stays, until a failed load, then mounts again at the next opening", () => {
    const { rerender } = render(<Probe open={false} />);
    const steps: [boolean, boolean, string][] = [
      [false, false, "not mounted"],
      [true, false, "mounted"],
      [false, false, "mounted"],
      [true, true, "not mounted"],
      [false, false, "not mounted"],
      [true, false, "mounted"],
    ];
    for (const [open, fail, shown] of steps) {
      rerender(<Probe open={open} fail={fail} />);
      expect(screen.getByRole("paragraph")).toHaveTextContent(new RegExp(`^${shown}$`));
    }
  });
});
