import { useState } from "react";
import { useNavigate } from "react-router";
import { errorText } from "../api/commands";
import { loadSettings, saveSettings } from "../settings/settings";
import { PageFrame } from "../shell/PageFrame";
import { createFromTemplate, estimateTemplates } from "../templates/templates";

export function TemplatesPage() {
  const navigate = useNavigate();
  const [defaultId, setDefaultId] = useState(() => loadSettings().defaultTemplate);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  const makeDefault = (id: string) => {
    saveSettings({ defaultTemplate: id });
    setDefaultId(id);
  };

  const create = async (id: string) => {
    setBusy(true);
    setError("");
    try {
      const created = await createFromTemplate("Новая смета", id);
      makeDefault(id);
      navigate(`/editor/${created.estimate.id}`);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <PageFrame>
      <h1 className="mb-3 text-base font-semibold text-[var(--text)]">Шаблоны смет</h1>
      {error && <p className="page-error mb-3 text-sm text-red-600">{error}</p>}
      <div className="flex max-w-[42rem] flex-col gap-3">
        {estimateTemplates.map((template) => (
          <div key={template.id} className="template-card panel flex flex-col gap-2 p-3" data-template-id={template.id}>
            <div className="font-medium text-[var(--text)]">{template.name}</div>
            <div className="text-xs text-[var(--text-muted)]">{template.desc}</div>
            <div className="flex flex-wrap items-center gap-2">
              {template.id === defaultId && (
                <span className="rounded bg-green-100 px-2 py-0.5 text-xs font-medium text-green-800">
                  По умолчанию
                </span>
              )}
              <button
                type="button"
                className="btn-secondary"
                disabled={!template.available}
                onClick={() => makeDefault(template.id)}
              >
                Сделать по умолчанию
              </button>
              <button
                type="button"
                className="btn-primary"
                disabled={busy || !template.available}
                onClick={() => create(template.id)}
              >
                Создать смету
              </button>
            </div>
          </div>
        ))}
      </div>
    </PageFrame>
  );
}
