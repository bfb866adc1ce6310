import { createRoot } from "react-dom/client";
import "./i18n";
import "./index.css";
import "./lib/bridge";
import { renderPage } from "./Root";

renderPage(createRoot(document.getElementById("root")!));
