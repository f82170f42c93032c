import type { ComponentType } from "react";
import { Link } from "react-router";

interface SidebarLinkProps {
  to: string;
  label: string;
  icon: ComponentType<{ size?: number }>;
  active: boolean;
  collapsed: boolean;
}

export function SidebarLink({ to, label, icon: Icon, active, collapsed }: SidebarLinkProps) {
  const tone = active ? "text-[var(--accent-text)] font-medium" : "text-[var(--text-muted)]";
  const row = collapsed
    ? "justify-center py-0.5"
    : `gap-2 px-2 py-[var(--ui-nav-py)] ${active ? "bg-[var(--accent-soft)]" : "hover:bg-[var(--bg-nest)]"}`;
  const box = active
    ? collapsed
      ? "bg-[var(--accent-soft)]"
      : "bg-[color-mix(in_srgb,var(--accent)_14%,transparent)]"
    : collapsed
      ? "group-hover:bg-[var(--bg-nest)]"
      : "";
  return (
    <Link
      to={to}
      title={label}
      aria-current={active ? "page" : undefined}
      className={`group flex items-center rounded text-sm ${tone} ${row}`}
    >
      <span className={`nav-icon flex shrink-0 items-center justify-center rounded ${box}`}>
        <Icon />
      </span>
      {collapsed ? <span className="sr-only">{label}</span> : <span className="truncate">{label}</span>}
    </Link>
  );
}
