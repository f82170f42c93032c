import { Route, Routes } from "react-router";
import { EstimateEditorPage } from "../editor/EstimateEditorPage";
import { CatalogPage } from "../pages/CatalogPage";
import { EstimatesListPage } from "../pages/EstimatesListPage";
import { HelpPage } from "../pages/HelpPage";
import { SettingsPage } from "../pages/SettingsPage";
import { TemplatesPage } from "../pages/TemplatesPage";
import { AppLayout } from "./AppLayout";

export function RouteTable() {
  return (
    <Routes>
      <Route element={<AppLayout />}>
        <Route index element={<EstimatesListPage />} />
        <Route path="editor/:id" element={<EstimateEditorPage />} />
        <Route path="catalog" element={<CatalogPage />} />
        <Route path="templates" element={<TemplatesPage />} />
        <Route path="help" element={<HelpPage />} />
        <Route path="settings" element={<SettingsPage />} />
      </Route>
    </Routes>
  );
}
