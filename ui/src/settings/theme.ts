export type Theme = "light" | "dark" | "system";

export const DARK_QUERY = "(prefers-color-scheme: dark)";

export function isDarkTheme(theme: string, systemDark: boolean): boolean {
  return theme === "dark" || (theme === "system" && systemDark);
}

export function systemPrefersDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
}

export function applyTheme(theme: string): void {
  document.documentElement.classList.toggle("dark", isDarkTheme(theme, systemPrefersDark()));
}
