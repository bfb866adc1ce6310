import { act, render, screen } from "@testing-library/react";
import { Suspense } from "react";
import { describe, expect, it, vi } from "vitest";
import { lazyView, useShownOnce } from "./lazyView";

function deferredModule() {
  let resolve!: (module: { Greeting: (props: { name: string }) => React.ReactNode }) => void;
  const promise = new Promise<Parameters<typeof resolve>[0]>((done) => (resolve = done));
  const load = vi.fn(() => promise);
  const finish = () => resolve({ Greeting: ({ name }) => <p>hello {name}</p> });
  return { load, finish };
}

describe("lazyView", () => {
  it("renders the view with its props once its chunk has loaded, loading it once", async () => {
    const { load, finish } = deferredModule();
    const Greeting = lazyView(load, "Greeting");
    expect(load).not.toHaveBeenCalled();
    render(
      <Suspense fallback={<p>loading</p>}>
        <Greeting name="Ada" />
      </Suspense>,
    );
    expect(screen.getByText("loading")).toBeInTheDocument();
    await act(async () => finish());
    expect(await screen.findByText("hello Ada")).toBeInTheDocument();
    void Greeting.preload();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("renders a preloaded view at once, without suspending", async () => {
    const { load, finish } = deferredModule();
    const Greeting = lazyView(load, "Greeting");
    const preloaded = Greeting.preload();
    finish();
    await preloaded;
    render(
      <Suspense fallback={<p>loading</p>}>
        <Greeting name="Grace" />
      </Suspense>,
    );
    expect(screen.getByText("hello Grace")).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("fetches again at the first render after a failed preload", async () => {
    const load = vi
      .fn<() => Promise<{ Greeting: (props: { name: string }) => React.ReactNode }>>()
      .mockRejectedValueOnce(new Error("chunk not found"))
      .mockResolvedValue({ Greeting: ({ name }) => <p>hello {name}</p> });
    const Greeting = lazyView(load, "Greeting");
    await expect(Greeting.preload()).rejects.toThrow("chunk not found");
    render(
      <Suspense fallback={<p>loading</p>}>
        <Greeting name="Alan" />
      </Suspense>,
    );
    expect(await screen.findByText("hello Alan")).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(2);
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
