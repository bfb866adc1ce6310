import { createRoot } from "react-dom/client";
import { i18nReady } from "./i18n";
import "./index.css";
import "./lib/bridge";
import { renderPage } from "./Root";

// The first screen shows in the interface language, so its texts come first (English's at once).
void i18nReady.finally(() => renderPage(createRoot(document.getElementById("root")!)));
