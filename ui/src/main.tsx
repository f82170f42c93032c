import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router";
import { applySettings } from "./settings/settings";
import { preloadPages, RouteTable } from "./shell/RouteTable";
import "./index.css";

// Before the first frame, so it already has the chosen size, fonts and theme.
applySettings();

// The window opens on the index page's own path, which is the estimates list.
if (window.location.pathname === "/index.html") {
  window.history.replaceState(window.history.state, "", "/" + window.location.search + window.location.hash);
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <BrowserRouter>
      <RouteTable />
    </BrowserRouter>
  </StrictMode>,
);

// The other pages' scripts, once the first page is on screen.
window.addEventListener("load", () => setTimeout(() => void preloadPages(), 1000), { once: true });
