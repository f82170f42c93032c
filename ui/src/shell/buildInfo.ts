// What the program is, from build-info.json at the repository's root (the native build reads the
// same file); vite.config.ts puts it in place at build time.
interface BuildInfo {
  productName: string;
  version: string;
  identifier: string;
  siteHost: string;
}

declare const __VORNEX_BUILD_INFO__: BuildInfo;

export const buildInfo: BuildInfo = __VORNEX_BUILD_INFO__;
