import { Route, Routes } from "react-router";
import { EstimateEditorPage } from "../editor/EstimateEditorPage";
import { PendingPage } from "../pages/PendingPage";
import { AppLayout } from "./AppLayout";

export function RouteTable() {
  return (
    <Routes>
      <Route element={<AppLayout />}>
        <Route index element={<PendingPage heading="Сметы" />} />
        <Route path="editor/:id" element={<EstimateEditorPage />} />
        <Route path="catalog" element={<PendingPage heading="Справочник" />} />
        <Route path="templates" element={<PendingPage heading="Шаблоны смет" />} />
        <Route path="help" element={<PendingPage heading="Руководство пользователя" />} />
        <Route path="settings" element={<PendingPage heading="Настройки" />} />
      </Route>
    </Routes>
  );
}
