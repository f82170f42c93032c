import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router";
import { applySettings } from "./settings/settings";
import { preloadPages, RouteTable } from "./RouteTable";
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

// The other pages' scripts, once the first page has been painted and the window is idle.
function afterFirstPaint(run: () => void) {
  const later = () => setTimeout(() => ("requestIdleCallback" in window ? requestIdleCallback(run) : run()), 500);
  if (typeof PerformanceObserver !== "undefined" && PerformanceObserver.supportedEntryTypes?.includes("paint")) {
    const observer = new PerformanceObserver((list) => {
      if (!list.getEntries().some((entry) => entry.name === "first-contentful-paint")) return;
      observer.disconnect();
      later();
    });
    observer.observe({ type: "paint", buffered: true });
  } else {
    window.addEventListener("load", later, { once: true });
  }
}
afterFirstPaint(() => void preloadPages());
