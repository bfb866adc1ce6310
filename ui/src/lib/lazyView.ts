// Views the first screen does not show are separate chunks, fetched the first time they render.
import {
  createElement,
  useCallback,
  useEffect,
  useEffectEvent,
  useState,
  type ComponentProps,
  type ComponentType,
} from "react";

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- a component of any props
type AnyComponent = ComponentType<any>;

export interface LoadFailure {
  /** Told when the view's chunk cannot be fetched; mounted again, the view fetches it anew. */
  onLoadFailed?: (error: unknown) => void;
}

export type LazyView<C extends AnyComponent> = ComponentType<ComponentProps<C> & LoadFailure> & {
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
    // A failed fetch is forgotten, so that the next attempt fetches again.
    loading ??= load().then(
      (module) => (loaded = module[name] as C),
      (error: unknown) => {
        loading = null;
        throw error;
      },
    );
    return loading;
  };
  function View({ onLoadFailed, ...props }: ComponentProps<C> & LoadFailure) {
    const [component, setComponent] = useState<C | null>(() => loaded);
    const reportFailure = useEffectEvent((error: unknown) => onLoadFailed?.(error));
    useEffect(() => {
      if (component) return;
      let mounted = true;
      loadOnce().then(
        (found) => mounted && setComponent(() => found),
        (error: unknown) => {
          console.error(`[views] cannot load ${String(name)}:`, error);
          if (mounted) reportFailure(error);
        },
      );
      return () => {
        mounted = false;
      };
    }, [component]);
    return component ? createElement(component, props as ComponentProps<C>) : null;
  }
  View.displayName = String(name);
  return Object.assign(View, { preload: loadOnce });
}

interface DialogMount {
  open: boolean;
  shown: boolean;
  failed: boolean;
}

/**
 * Whether a lazily loaded dialog is in the page: from its first opening on, so that it can animate
 * closing and keep its state, but not after its chunk failed to load (`loadFailed`) until it opens
 * again. Mounted again at that opening, it fetches its chunk anew.
 */
export function useDialogMount(open: boolean): { mounted: boolean; loadFailed: () => void } {
  const [state, setState] = useState<DialogMount>({ open, shown: open, failed: false });
  if (state.open !== open) {
    setState({ open, shown: state.shown || open, failed: open ? false : state.failed });
  }
  const loadFailed = useCallback(() => setState((now) => ({ ...now, failed: true })), []);
  return { mounted: (state.shown || open) && !state.failed, loadFailed };
}
