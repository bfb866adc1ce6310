import "./askFirstScreenListings";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { i18nReady } from "./i18n";
import "./index.css";
import "./lib/bridge";
import { dropEarlyListings } from "./lib/earlyListings";
import { renderPage } from "./Root";

// The first screen shows in the interface language, so its texts come first (English's at once).
// It renders at once rather than in a later task, and its effects (the first calls to the host)
// run with the commit instead of a frame after it; the listings asked for early go to them.
void i18nReady.finally(() => {
  const root = createRoot(document.getElementById("root")!);
  flushSync(() => renderPage(root));
  dropEarlyListings();
});
