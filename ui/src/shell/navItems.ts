import type { ComponentType } from "react";
import { IconCatalog, IconEstimates, IconHelp, IconTemplates } from "./icons";

export interface NavItem {
  label: string;
  path: string;
  icon: ComponentType<{ size?: number }>;
}

export const navItems: readonly NavItem[] = [
  { label: "Сметы", path: "/", icon: IconEstimates },
  { label: "Шаблоны", path: "/templates", icon: IconTemplates },
  { label: "Справочник", path: "/catalog", icon: IconCatalog },
  { label: "Справка", path: "/help", icon: IconHelp },
];

export function isActivePath(itemPath: string, currentPath: string): boolean {
  return itemPath === "/" ? currentPath === "/" : currentPath.startsWith(itemPath);
}
