// Views the first screen does not show are separate chunks, fetched the first time they render.
import { lazy, useState, type ComponentType, type LazyExoticComponent } from "react";

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- a component of any props
type AnyComponent = ComponentType<any>;

export type LazyView<C extends AnyComponent> = LazyExoticComponent<C> & {
  /** Fetches the view's chunk ahead of its first render. */
  preload: () => Promise<unknown>;
};

/** A component loaded from its module on first render: `lazyView(() => import("./X"), "X")`. */
export function lazyView<M, K extends keyof M>(
  load: () => Promise<M>,
  name: K,
): LazyView<M[K] extends AnyComponent ? M[K] : never> {
  type C = M[K] extends AnyComponent ? M[K] : never;
  let loading: Promise<{ default: C }> | null = null;
  const loadOnce = () => {
    // A failed fetch is forgotten, so that a failed preload does not fail the first render too.
    loading ??= load().then(
      (module) => ({ default: module[name] as C }),
      (error: unknown) => {
        loading = null;
        throw error;
      },
    );
    return loading;
  };
  return Object.assign(lazy(loadOnce), { preload: loadOnce });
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
