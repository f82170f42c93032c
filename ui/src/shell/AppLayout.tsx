import { useCallback, useEffect, useState } from "react";
import { Outlet, useNavigate } from "react-router";
import { useGlobalEvents } from "./globalEvents";
import { applySettings } from "../settings/settings";
import { DARK_QUERY } from "../settings/theme";
import { Sidebar } from "./Sidebar";
import { readStoredText, writeStoredText } from "../storage/storage";

const SIDEBAR_KEY = "kalvora.sidebar";

function storedCollapsed(): boolean {
  return readStoredText(SIDEBAR_KEY) === "1";
}

export function AppLayout() {
  useGlobalEvents();
  const navigate = useNavigate();
  const [collapsed, setCollapsed] = useState(storedCollapsed);

  useEffect(() => {
    applySettings();
    if (typeof window.matchMedia !== "function") return;
    const query = window.matchMedia(DARK_QUERY);
    const onChange = () => applySettings();
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "F1") return;
      event.preventDefault();
      event.stopPropagation();
      navigate("/help");
    };
    // Capture phase: F1 must win over inputs and the grid's own key handling.
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [navigate]);

  const toggle = useCallback(() => {
    setCollapsed((was) => {
      const now = !was;
      writeStoredText(SIDEBAR_KEY, now ? "1" : "0");
      return now;
    });
  }, []);

  return (
    <div className="flex h-screen overflow-hidden">
      <Sidebar collapsed={collapsed} onToggle={toggle} />
      <main className="app-main flex min-w-0 flex-1 flex-col overflow-hidden">
        <Outlet />
      </main>
    </div>
  );
}
