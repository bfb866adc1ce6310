import { act, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { lazyView, useShownOnce } from "./lazyView";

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

describe("useShownOnce", () => {
  function Probe({ shown }: { shown: boolean }) {
    return <p>{useShownOnce(shown) ? "mounted" : "not yet"}</p>;
  }

  it("stays true after the first time it is shown", () => {
    const { rerender } = render(<Probe shown={false} />);
    expect(screen.getByText("not yet")).toBeInTheDocument();
    rerender(<Probe shown />);
    expect(screen.getByText("mounted")).toBeInTheDocument();
    rerender(<Probe shown={false} />);
    expect(screen.getByText("mounted")).toBeInTheDocument();
  });
});
