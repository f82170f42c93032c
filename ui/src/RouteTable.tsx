import { lazy, Suspense, type ReactNode } from "react";
import { Route, Routes } from "react-router";
import { EstimatesListPage } from "./pages/EstimatesListPage";
import { AppLayout } from "./shell/AppLayout";
import { PageErrorBoundary } from "./shell/PageErrorBoundary";

// The list is the page the window opens on; every other page is its own script chunk, read when
// it is first shown (or once the window is idle), so a start parses only the list.
const pageModules = {
  editor: () => import("./editor/EstimateEditorPage"),
  catalog: () => import("./pages/CatalogPage"),
  templates: () => import("./pages/TemplatesPage"),
  help: () => import("./pages/HelpPage"),
  settings: () => import("./pages/SettingsPage"),
};

const EstimateEditorPage = lazy(() => pageModules.editor().then((m) => ({ default: m.EstimateEditorPage })));
const CatalogPage = lazy(() => pageModules.catalog().then((m) => ({ default: m.CatalogPage })));
const TemplatesPage = lazy(() => pageModules.templates().then((m) => ({ default: m.TemplatesPage })));
const HelpPage = lazy(() => pageModules.help().then((m) => ({ default: m.HelpPage })));
const SettingsPage = lazy(() => pageModules.settings().then((m) => ({ default: m.SettingsPage })));

/** Reads every page's chunk ahead, so that later navigation does not wait for it. */
export function preloadPages(): Promise<unknown> {
  return Promise.all(Object.values(pageModules).map((load) => load()));
}

function Page({ children }: { children: ReactNode }) {
  return (
    <PageErrorBoundary>
      <Suspense fallback={null}>{children}</Suspense>
    </PageErrorBoundary>
  );
}

export function RouteTable() {
  return (
    <Routes>
      <Route element={<AppLayout />}>
        <Route index element={<EstimatesListPage />} />
        <Route
          path="editor/:id"
          element={
            <Page>
              <EstimateEditorPage />
            </Page>
          }
        />
        <Route
          path="catalog"
          element={
            <Page>
              <CatalogPage />
            </Page>
          }
        />
        <Route
          path="templates"
          element={
            <Page>
              <TemplatesPage />
            </Page>
          }
        />
        <Route
          path="help"
          element={
            <Page>
              <HelpPage />
            </Page>
          }
        />
        <Route
          path="settings"
          element={
            <Page>
              <SettingsPage />
            </Page>
          }
        />
      </Route>
    </Routes>
  );
}
