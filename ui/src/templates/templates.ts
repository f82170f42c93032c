import { CommandApi } from "../api/commands";
import type { EstimateData, LineCategory, SaveEstimatePayload } from "../api/types";
import { presetMask, serializeModeMask } from "../modes/modes";
import { blankLine, type EditorLine } from "../lines/lineModel";
import { loadSettings } from "../settings/settings";

export interface EstimateTemplate {
  id: string;
  name: string;
  desc: string;
  available: boolean;
}

export const estimateTemplates: readonly EstimateTemplate[] = [
  { id: "default", name: "Стандартная смета", desc: "№, наименование, ед., объём, цена, сумма", available: true },
  { id: "gost", name: "Смета с разделами", desc: "Разделы + позиции, подходит для крупных объектов", available: true },
  { id: "ip", name: "Быстрая смета для ИП", desc: "Наименование и объём без детализации цен", available: true },
  {
    id: "finishing",
    name: "Черновая отделка",
    desc: "Демонтаж, штукатурка, стяжка, черновые инженерия",
    available: true,
  },
  { id: "electric", name: "Электрика", desc: "Штробы, кабель, щит, точки", available: true },
  { id: "foundation", name: "Фундамент", desc: "Земля, подушка, опалубка, арматура, бетон", available: true },
  { id: "plumbing", name: "Сантехника", desc: "ХВС/ГВС, канализация, точки водоразбора", available: true },
];

// A row of a template: a section heading (a name alone), a section heading without a category,
// a starting position (name, unit, category) or a blank line.
type Row =
  { section: string; noCategory?: true } | { name: string; unit: string; category: LineCategory } | { blank: true };

const S = (section: string): Row => ({ section });
const work = (name: string, unit: string): Row => ({ name, unit, category: "work" });
const material = (name: string, unit: string): Row => ({ name, unit, category: "material" });
const equipment = (name: string, unit: string): Row => ({ name, unit, category: "equipment" });

const TEMPLATE_ROWS: Record<string, Row[]> = {
  gost: [
    { section: "1. Подготовительные работы", noCategory: true },
    work("Разметка осей", "м²"),
    { section: "2. Основные работы", noCategory: true },
    { blank: true },
  ],
  finishing: [
    S("1. Демонтаж"),
    work("Демонтаж покрытий", "м²"),
    S("2. Стены и потолки"),
    work("Штукатурка стен", "м²"),
    material("Смесь штукатурная", "кг"),
    S("3. Полы"),
    work("Стяжка пола", "м²"),
    material("Пескобетон", "кг"),
    S("4. Черновая инженерия"),
    work("Штробление под коммуникации", "п.м."),
  ],
  electric: [
    S("1. Подготовка"),
    work("Штробление под кабель", "п.м."),
    S("2. Кабельные линии"),
    work("Прокладка кабеля", "м"),
    material("Кабель ВВГнг", "м"),
    S("3. Щит и точки"),
    work("Сборка щита", "шт"),
    material("Автоматический выключатель", "шт"),
    work("Установка розеток и выключателей", "шт"),
  ],
  foundation: [
    S("1. Земляные работы"),
    work("Разработка грунта", "м³"),
    equipment("Аренда экскаватора", "смена"),
    S("2. Основание"),
    work("Песчаная подушка", "м³"),
    material("Песок", "м³"),
    S("3. Тело фундамента"),
    work("Опалубка", "м²"),
    work("Арматурные работы", "т"),
    material("Арматура", "т"),
    work("Бетонирование", "м³"),
    material("Бетон", "м³"),
  ],
  plumbing: [
    S("1. Водопровод"),
    work("Прокладка труб ХВС/ГВС", "п.м."),
    material("Труба полипропилен", "м"),
    work("Пайка стыков", "шт"),
    S("2. Канализация"),
    work("Прокладка канализации", "п.м."),
    material("Труба канализационная", "м"),
    S("3. Точки"),
    work("Монтаж водорозетки", "шт"),
    material("Водорозетка", "шт"),
  ],
};

// A template line carries only the fields it has a value for, and no page key.
function emptyLine(estimateId: number, sortOrder: number): EditorLine {
  const { key: _key, ...line } = blankLine(estimateId, sortOrder);
  return line;
}

function lineOf(row: Row, estimateId: number, sortOrder: number): EditorLine {
  if ("blank" in row) return emptyLine(estimateId, sortOrder);
  if ("section" in row) {
    const line: EditorLine = {
      estimate_id: estimateId,
      sort_order: sortOrder,
      line_type: "section",
      name: row.section,
    };
    if (!row.noCategory) line.category = "work";
    return line;
  }
  return { ...emptyLine(estimateId, sortOrder), name: row.name, unit: row.unit, category: row.category };
}

/** The starting lines of a new estimate; an unknown template gives one blank line. */
export function templateLines(templateId: string, estimateId: number): EditorLine[] {
  if (templateId === "ip") return [{ ...emptyLine(estimateId, 0), line_type: "quantity_only" }];
  const rows = Object.hasOwn(TEMPLATE_ROWS, templateId) ? TEMPLATE_ROWS[templateId] : [{ blank: true } as Row];
  return rows.map((row, index) => lineOf(row, estimateId, index));
}

/** Creates an estimate, gives it the default mode and the template's lines, and saves it. */
export async function createFromTemplate(objectName: string, templateId: string): Promise<EstimateData> {
  const created = await CommandApi.createEstimate(objectName);
  const { defaultMode } = loadSettings();
  const payload = {
    estimate: { ...created.estimate, mode: defaultMode, mode_mask_json: serializeModeMask(presetMask(defaultMode)) },
    // The native reader takes a missing key as the field's default but refuses a null there.
    lines: templateLines(templateId, created.estimate.id),
    footer: created.footer,
  };
  return CommandApi.saveEstimate(payload as SaveEstimatePayload);
}
