import { Route, Routes } from "react-router";
import { CatalogPage } from "../pages/CatalogPage";
import { EstimatesListPage } from "../pages/EstimatesListPage";
import { HelpPage } from "../pages/HelpPage";
import { PendingPage } from "../pages/PendingPage";
import { SettingsPage } from "../pages/SettingsPage";
import { TemplatesPage } from "../pages/TemplatesPage";
import { AppLayout } from "./AppLayout";

export function RouteTable() {
  return (
    <Routes>
      <Route element={<AppLayout />}>
        <Route index element={<EstimatesListPage />} />
        <Route path="editor/:id" element={<PendingPage heading="Смета" />} />
        <Route path="catalog" element={<CatalogPage />} />
        <Route path="templates" element={<TemplatesPage />} />
        <Route path="help" element={<HelpPage />} />
        <Route path="settings" element={<SettingsPage />} />
      </Route>
    </Routes>
  );
}
