// Views the first screen does not show are separate chunks, fetched the first time they render.
import { createElement, useEffect, useState, type ComponentProps, type ComponentType } from "react";

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- a component of any props
type AnyComponent = ComponentType<any>;

export type LazyView<C extends AnyComponent> = ComponentType<ComponentProps<C>> & {
  /** Fetches the view's chunk ahead of its first render. */
  preload: () => Promise<unknown>;
};

/**
 * A component loaded from its module on first render: `lazyView(() => import("./X"), "X")`. It
 * shows nothing until its chunk is there, then the view at once. It does not suspend: a Suspense
 * boundary holds content back for a while after its fallback showed, which a chunk read from the
 * program itself never needs.
 */
export function lazyView<M, K extends keyof M>(
  load: () => Promise<M>,
  name: K,
): LazyView<M[K] extends AnyComponent ? M[K] : never> {
  type C = M[K] extends AnyComponent ? M[K] : never;
  let loading: Promise<C> | null = null;
  let loaded: C | null = null;
  const loadOnce = () => {
    // A failed fetch is forgotten, so that a failed preload does not fail the first render too.
    loading ??= load().then(
      (module) => (loaded = module[name] as C),
      (error: unknown) => {
        loading = null;
        throw error;
      },
    );
    return loading;
  };
  function View(props: ComponentProps<C>) {
    const [component, setComponent] = useState<C | null>(() => loaded);
    useEffect(() => {
      if (component) return;
      let mounted = true;
      loadOnce().then(
        (found) => mounted && setComponent(() => found),
        (error: unknown) => console.error(`[views] cannot load ${String(name)}:`, error),
      );
      return () => {
        mounted = false;
      };
    }, [component]);
    return component ? createElement(component, props) : null;
  }
  View.displayName = String(name);
  return Object.assign(View, { preload: loadOnce });
}

/**
 * True from the first time `shown` is true on: a dialog's chunk is fetched when it first opens,
 * and the dialog then stays mounted so it can animate closing and keep its state.
 */
export function useShownOnce(shown: boolean): boolean {
  const [once, setOnce] = useState(shown);
  if (shown && !once) setOnce(true);
  return once || shown;
}
