import { useEffect, useReducer } from "react";
import { Link, useLocation } from "react-router";
import { readRecentFiles, subscribeRecentFiles } from "../storage/recentFiles";
import { buildInfo } from "./buildInfo";
import { IconChevronLeft, IconChevronRight, IconFile, IconSettings } from "./icons";
import { isActivePath, navItems } from "./navItems";
import { SidebarLink } from "./SidebarLink";

export const PRODUCT_NAME = buildInfo.productName;
export const PRODUCT_VERSION = buildInfo.version;

interface SidebarProps {
  collapsed: boolean;
  onToggle: () => void;
}

export function Sidebar({ collapsed, onToggle }: SidebarProps) {
  const { pathname } = useLocation();
  // Drawn afresh when the list changes, also while the route stays (an entry dropped as gone).
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => subscribeRecentFiles(redraw), []);
  const recent = collapsed ? [] : readRecentFiles();
  return (
    <aside
      className={`sidebar flex h-full shrink-0 flex-col border-r border-[var(--border)] bg-[var(--surface)] transition-[width] duration-200${collapsed ? " is-collapsed" : ""}`}
    >
      <div className={`flex items-center gap-2 py-2 ${collapsed ? "justify-center" : "px-3"}`}>
        {!collapsed && (
          <div className="min-w-0 flex-1 leading-tight">
            <div className="font-bold text-[var(--text)]">{PRODUCT_NAME}</div>
            <div className="text-[10px] text-[var(--text-muted)]">{PRODUCT_VERSION}</div>
          </div>
        )}
        <button
          type="button"
          className="sidebar-toggle rounded p-1 text-[var(--text-muted)] hover:bg-[var(--bg-nest)]"
          title={collapsed ? "Развернуть" : "Свернуть"}
          aria-label={collapsed ? "Развернуть" : "Свернуть"}
          onClick={onToggle}
        >
          {collapsed ? <IconChevronRight /> : <IconChevronLeft />}
        </button>
      </div>
      <nav className="flex min-h-0 flex-1 flex-col gap-0.5 overflow-y-auto">
        <h2
          className={
            collapsed ? "sr-only" : "px-2 pb-1 pt-2 text-[10px] uppercase tracking-wide text-[var(--text-muted)]"
          }
        >
          Разделы
        </h2>
        {navItems.map((item) => (
          <SidebarLink
            key={item.path}
            to={item.path}
            label={item.label}
            icon={item.icon}
            active={isActivePath(item.path, pathname)}
            collapsed={collapsed}
          />
        ))}
        {recent.length > 0 && (
          <div className="recent-files mt-3 border-t border-[var(--border)] pt-2">
            <h2 className="px-2 pb-1 text-[10px] uppercase tracking-wide text-[var(--text-muted)]">Недавние</h2>
            {recent.map((entry) => (
              <Link
                key={entry.path}
                to={typeof entry.estimateId === "number" ? `/editor/${entry.estimateId}` : "/"}
                title={entry.path}
                className="flex items-center gap-1.5 rounded px-2 py-1 text-xs text-[var(--text-muted)] hover:bg-[var(--bg-nest)]"
              >
                <IconFile size={14} className="shrink-0" />
                <span className="truncate">{entry.name}</span>
              </Link>
            ))}
          </div>
        )}
      </nav>
      <div className="sidebar-bottom border-t border-[var(--border)] py-2">
        <SidebarLink
          to="/settings"
          label="Настройки"
          icon={IconSettings}
          active={isActivePath("/settings", pathname)}
          collapsed={collapsed}
        />
      </div>
    </aside>
  );
}
