import { useEffect, useEffectEvent } from "react";
import type { BridgeEvent } from "./bridge";
import { listenCore, type CoreEvent, type CoreEvents } from "./core";

/**
 * Listens to an event for as long as the component is on the page. Listening
 * settles asynchronously, so a component that leaves first still unlistens.
 */
export function useCoreEvent<K extends CoreEvent>(
  event: K,
  handler: (event: BridgeEvent<CoreEvents[K]>) => void,
): void {
  // Always the latest handler, without listening anew at every render.
  const onEvent = useEffectEvent(handler);
  useEffect(() => {
    let active = true;
    let unlisten: (() => void) | null = null;
    listenCore(event, (e) => {
      if (active) onEvent(e);
    }).then(
      (fn) => {
        if (active) unlisten = fn;
        else fn();
      },
      () => {
        // A failed listen leaves the component without the event; nothing else to do.
      },
    );
    return () => {
      active = false;
      unlisten?.();
    };
  }, [event]);
}
