// Whether the dictation shortcut reaches every program: the core's answer at first, then each
// change it reports (a desktop that refuses its global shortcut, for one).
import { useEffect, useRef, useState } from "react";
import { callCore } from "../lib/core";
import { useCoreEvent } from "../lib/useCoreEvent";

export function useShortcutReach(): boolean {
  // Until the core answers, nothing is said: most desktops give the shortcut.
  const [systemWide, setSystemWide] = useState(true);
  const reported = useRef(false);

  useCoreEvent("dictation:shortcut-reach", (event) => {
    reported.current = true;
    setSystemWide(event.payload.systemWide);
  });

  useEffect(() => {
    let current = true;
    callCore("get_dictation_shortcut_reach").then(
      (reach) => {
        // An event that came meanwhile is newer than this answer.
        if (current && !reported.current) setSystemWide(reach.systemWide);
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, []);

  return systemWide;
}
