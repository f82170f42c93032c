import { describe, expect, it } from "vitest";
import { testEstimate } from "../test/estimates";
import { installFakeHost } from "../test/fakeHost";
import { saveSettings } from "../settings/settings";
import { createFromTemplate, estimateTemplates, templateLines } from "./templates";

// One line as "kind name unit category" so a whole template reads as a short list.
const brief = (line: Record<string, unknown>) =>
  [line.line_type, line.name, line.unit ?? "-", line.category ?? "-"].join(" | ");

describe("templateLines", () => {
  it.each([
    ["default", 1],
    ["gost", 4],
    ["ip", 1],
    ["finishing", 10],
    ["electric", 9],
    ["foundation", 12],
    ["plumbing", 10],
    ["no-such-template", 1],
    ["toString", 1],
  ])("%s starts with %d lines, numbered from 0 under the estimate's id", (id, count) => {
    const lines = templateLines(id, 7);
    expect(lines).toHaveLength(count);
    lines.forEach((line, index) => {
      expect(line.estimate_id).toBe(7);
      expect(line.sort_order).toBe(index);
      expect(line).not.toHaveProperty("id");
      expect(Object.values(line)).not.toContain(null);
    });
  });

  it("builds the foundation template as tabled", () => {
    expect(templateLines("foundation", 1).map(brief)).toEqual([
      "section | 1. Земляные работы | - | work",
      "full | Разработка грунта | м³ | work",
      "full | Аренда экскаватора | смена | equipment",
      "section | 2. Основание | - | work",
      "full | Песчаная подушка | м³ | work",
      "full | Песок | м³ | material",
      "section | 3. Тело фундамента | - | work",
      "full | Опалубка | м² | work",
      "full | Арматурные работы | т | work",
      "full | Арматура | т | material",
      "full | Бетонирование | м³ | work",
      "full | Бетон | м³ | material",
    ]);
  });

  it("gives each kind of line exactly its keys", () => {
    const [section, position, , blank] = templateLines("gost", 3);
    expect(section).toEqual({
      estimate_id: 3,
      sort_order: 0,
      line_type: "section",
      name: "1. Подготовительные работы",
    });
    expect(position).toEqual({
      estimate_id: 3,
      sort_order: 1,
      line_type: "full",
      name: "Разметка осей",
      unit: "м²",
      quantity: 1,
      unit_price: 0,
      category: "work",
    });
    expect(blank).toEqual({
      estimate_id: 3,
      sort_order: 3,
      line_type: "full",
      name: "",
      unit: "шт",
      quantity: 1,
      unit_price: 0,
      category: "work",
    });
    expect(templateLines("finishing", 3)[0]).toEqual({
      estimate_id: 3,
      sort_order: 0,
      line_type: "section",
      name: "1. Демонтаж",
      category: "work",
    });
    expect(templateLines("ip", 3)).toEqual([{ ...blank, sort_order: 0, line_type: "quantity_only" }]);
  });

  it("offers the seven templates in order, all available", () => {
    expect(estimateTemplates.map((t) => t.id)).toEqual([
      "default",
      "gost",
      "ip",
      "finishing",
      "electric",
      "foundation",
      "plumbing",
    ]);
    expect(estimateTemplates.every((t) => t.available)).toBe(true);
  });
});

describe("createFromTemplate", () => {
  const created = testEstimate(5, [], { object_name: "Дом", created_at: "c", updated_at: "u" });

  it("saves the template's lines in the default mode with that mode's mask and returns the saved estimate", async () => {
    saveSettings({ defaultMode: "private" });
    const host = installFakeHost({
      create_estimate: () => created,
      save_estimate: ({ payload }) => ({ ...(payload as object), saved: true }),
    });
    const result = await createFromTemplate("Дом", "electric");
    expect(host.callsOf("create_estimate")).toEqual([{ objectName: "Дом" }]);
    const [{ payload }] = host.callsOf("save_estimate") as [{ payload: typeof created }];
    expect(payload.estimate).toEqual({
      ...created.estimate,
      mode: "private",
      mode_mask_json: '{"skuCost":true,"calculators":true,"proposal":true,"governmentEngine":false}',
    });
    expect(payload.lines).toEqual(templateLines("electric", 5));
    expect(payload.footer).toEqual(created.footer);
    expect(result).toMatchObject({ saved: true });
  });

  it("rejects with the command's text when the save fails", async () => {
    installFakeHost({
      create_estimate: () => created,
      save_estimate: () => {
        throw "disk I/O error";
      },
    });
    await expect(createFromTemplate("Дом", "default")).rejects.toBe("disk I/O error");
  });
});
