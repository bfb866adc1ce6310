// Where the dictation shortcut works and with which keys: the core's answer at first, then each
// change it reports (a desktop that binds no key, a portal that goes away, keys changed in the
// desktop's own settings).
import { useEffect, useRef, useState } from "react";
import { callCore, type ShortcutReach } from "../lib/core";
import { useCoreEvent } from "../lib/useCoreEvent";

// Until the core answers, nothing is said: most desktops give the shortcut as asked.
const ASSUMED: ShortcutReach = { systemWide: true, desktopShortcut: null };

export function useShortcutReach(): ShortcutReach {
  const [reach, setReach] = useState(ASSUMED);
  const reported = useRef(false);

  useCoreEvent("dictation:shortcut-reach", (event) => {
    reported.current = true;
    setReach(event.payload);
  });

  useEffect(() => {
    let current = true;
    callCore("get_dictation_shortcut_reach").then(
      (answer) => {
        // An event that came meanwhile is newer than this answer.
        if (current && !reported.current) setReach(answer);
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, []);

  return reach;
}
