import { describe, expect, it, vi } from "vitest";
import type { PollReply } from "../api/types";
import { estimateData, line } from "../test/proposalEstimates";
import {
  buildProposalSnapshot,
  commentTexts,
  decisionText,
  escapeHtml,
  failureText,
  printProposal,
  proposalHtml,
  proposalSnapshot,
  readProposalSettings,
  stageAmount,
  writeProposalSettings,
  type ProposalSnapshot,
} from "./proposal";
import { installFakeHost } from "../test/fakeHost";
import { testFooter } from "../test/estimates";
import { computeEditorTotals } from "../lines/totals";

const empty = { title: "", stages: [], logo_b64: null, token: null };

describe("readProposalSettings", () => {
  it.each([null, "", "null", "42", "[1]", '"text"', "{broken"])("gives empty settings for %j", (text) => {
    expect(readProposalSettings(text)).toEqual(empty);
  });

  it("keeps what it can read and drops the rest", () => {
    const text = JSON.stringify({
      title: 5,
      stages: [
        { title: "Аванс", amount: 100, note: "x" },
        { title: "Строкой", amount: "50" },
        "этап",
        null,
        { amount: 1 },
      ],
      logo_b64: 7,
      token: "tk",
    });
    expect(readProposalSettings(text)).toEqual({
      title: "",
      stages: [{ title: "Аванс", amount: 100, note: "x" }],
      logo_b64: null,
      token: "tk",
    });
  });
});

describe("writeProposalSettings", () => {
  it("writes the keys in order, null for a missing logo or token", () => {
    expect(writeProposalSettings({ title: "КП", stages: [{ title: "A", amount: 1, note: 2 }] })).toBe(
      '{"title":"КП","stages":[{"title":"A","amount":1,"note":2}],"logo_b64":null,"token":null}',
    );
  });

  it("stores an amount that is not finite as 0, so the stage survives the next read", () => {
    const text = writeProposalSettings({
      title: "",
      stages: [
        { title: "A", amount: Infinity },
        { title: "B", amount: NaN },
      ],
    });
    expect(readProposalSettings(text).stages).toEqual([
      { title: "A", amount: 0 },
      { title: "B", amount: 0 },
    ]);
  });
});

describe("stageAmount", () => {
  it.each([
    ["", 0],
    ["-", 0],
    ["abc", 0],
    ["1e999", 0],
    ["12.5", 12.5],
    ["-3", -3],
    [Infinity, 0],
    [7, 7],
  ])("%j gives %j", (typed, amount) => {
    expect(stageAmount(typed)).toBe(amount);
  });
});

describe("buildProposalSnapshot", () => {
  // Lines of every kind, a footer with every part of the total, and lines the customer never sees.
  const lines = [
    line({ id: 1, name: " Кладка ", quantity: 2, unit_price: 1500 }),
    line({ id: 2, name: "Кирпич", category: "material", quantity: 100, unit_price: 12.5 }),
    line({ id: null, name: "Не сохранена", quantity: 1, unit_price: 99 }),
    line({ id: 3, name: "   ", quantity: 1, unit_price: 99 }),
    // A line turned into a section or a fixed sum keeps the unit, quantity and price it had.
    line({ id: 4, name: "Раздел", line_type: "section", quantity: 1, unit_price: 0 }),
    line({ id: 5, name: "Выезд", line_type: "fixed", quantity: 1, unit_price: 0, fixed_total: 4000 }),
    // A line without a price keeps the price it had before; the customer must not read it.
    line({ id: 6, name: "Вынос мусора", line_type: "quantity_only", unit: "меш", quantity: 20, unit_price: 150 }),
  ];
  const extras = JSON.stringify([
    { id: "a", label: "Вывоз мусора", amount: 1500, enabled: true },
    { id: "b", label: "Подъём", amount: 300, enabled: false },
    { id: "c", label: "Ноль", amount: 0, enabled: true },
    { id: "d", label: " ", amount: 700, enabled: true },
  ]);
  const footer = testFooter(7, {
    show_materials: true,
    materials: 500,
    show_delivery: true,
    delivery: 2000,
    extras_json: extras,
    markup_formula: "работы * 0.1",
  });
  const data = { ...estimateData(lines), footer };
  const sumOfRows = (snapshot: ProposalSnapshot) => snapshot.lines.reduce((sum, l) => sum + l.total, 0);

  it("gives the saved named lines, then every part of the total, adding up to the estimate's total", () => {
    const snapshot = buildProposalSnapshot(
      data,
      { title: "КП", stages: [{ title: "Аванс", amount: 10, note: "x" }] },
      700,
    );
    expect(JSON.stringify(snapshot)).toBe(
      JSON.stringify({
        title: "КП",
        object_name: "Дом",
        lines: [
          { id: 1, name: " Кладка ", unit: "шт", quantity: 2, unit_price: 1500, total: 3000, kind: "full" },
          { id: 2, name: "Кирпич", unit: "шт", quantity: 100, unit_price: 12.5, total: 1250, kind: "full" },
          { id: 4, name: "Раздел", unit: null, quantity: null, unit_price: null, total: 0, kind: "section" },
          { id: 5, name: "Выезд", unit: null, quantity: null, unit_price: null, total: 4000, kind: "fixed" },
          {
            id: 6,
            name: "Вынос мусора",
            unit: "меш",
            quantity: 20,
            unit_price: null,
            total: 0,
            kind: "quantity_only",
          },
          {
            id: null,
            name: "Добавка к материалам",
            unit: null,
            quantity: null,
            unit_price: null,
            total: 500,
            kind: "materials",
          },
          { id: null, name: "Доставка", unit: null, quantity: null, unit_price: null, total: 2000, kind: "delivery" },
          { id: null, name: "Вывоз мусора", unit: null, quantity: null, unit_price: null, total: 1500, kind: "extra" },
          { id: null, name: "Доп. сумма", unit: null, quantity: null, unit_price: null, total: 700, kind: "extra" },
          { id: null, name: "Наценка", unit: null, quantity: null, unit_price: null, total: 700, kind: "markup" },
        ],
        stages: [{ title: "Аванс", amount: 10 }],
        total: 13650,
      }),
    );
    // What the editor shows for the same estimate, its unsaved and unnamed lines left out.
    const shown = lines.filter((l) => l.id !== null && l.name.trim() !== "");
    expect(snapshot.total).toBe(computeEditorTotals(shown, footer, 700).grand);
    expect(sumOfRows(snapshot)).toBe(snapshot.total);
  });

  it.each([
    ["parts switched off", { show_materials: false, show_delivery: false, extras_json: null }, 0, 8250],
    ["a markup that is not finite", {}, Infinity, 13650 - 700],
    ["a negative markup (a discount)", {}, -250, 13650 - 700 - 250],
  ])("%s: the rows still add up to the total", (_, over, markup, total) => {
    const snapshot = buildProposalSnapshot(
      { ...data, footer: { ...footer, ...over } },
      { title: "", stages: [] },
      markup,
    );
    expect(snapshot.total).toBe(total);
    expect(sumOfRows(snapshot)).toBe(total);
  });
});

describe("proposalSnapshot", () => {
  const data = {
    ...estimateData([
      line({ id: 1, name: "Кладка", quantity: 2, unit_price: 1500 }),
      line({ id: 2, name: "Кирпич", category: "material", quantity: 10, unit_price: 50 }),
      line({ id: null, name: "Не сохранена", quantity: 1, unit_price: 1000 }),
    ]),
    footer: testFooter(7, { show_delivery: true, delivery: 300, advance: 100, markup_formula: " работы * 0.1 " }),
  };

  it("evaluates the markup over the lines it shows, with the totals panel's variables", async () => {
    const host = installFakeHost({ evaluate_formula_cmd: () => 300 });
    const snapshot = await proposalSnapshot(data, { title: "", stages: [] });
    expect(host.callsOf("evaluate_formula_cmd")).toEqual([
      {
        expr: "работы * 0.1",
        vars: { works: 3000, materials: 500, delivery: 300, equipment: 0, advance: 100, extras: 0 },
      },
    ]);
    expect(snapshot.lines.at(-1)).toMatchObject({ name: "Наценка", total: 300 });
    expect(snapshot.total).toBe(4100);
  });

  it.each([
    ["a failing formula", () => Promise.reject("Unexpected end of expression")],
    ["a result that is not finite", () => null],
  ])("%s counts no markup", async (_, reply) => {
    installFakeHost({ evaluate_formula_cmd: reply });
    const snapshot = await proposalSnapshot(data, { title: "", stages: [] });
    expect(snapshot.lines.map((l) => l.kind)).toEqual(["full", "full", "delivery"]);
    expect(snapshot.total).toBe(3800);
  });
});

describe("escapeHtml", () => {
  it("escapes &, <, > and the double quote, and leaves single quotes", () => {
    expect(escapeHtml(`A <b>&"'`)).toBe("A &lt;b&gt;&amp;&quot;'");
    expect(escapeHtml("&lt;")).toBe("&amp;lt;");
  });
});

describe("proposalHtml", () => {
  const snapshot: ProposalSnapshot = {
    title: `A <b>&"`,
    object_name: "Дом <1>",
    lines: [
      { id: 1, name: "Кирпич & раствор", unit: "м<3>", quantity: 0.5, unit_price: null, total: 0, kind: "full" },
      { id: 2, name: "Кладка", unit: null, quantity: 1e21, unit_price: 1500, total: 1500, kind: "full" },
      { id: 3, name: "<Раздел>", unit: null, quantity: null, unit_price: null, total: 0, kind: "section" },
      { id: 4, name: "Выезд", unit: null, quantity: null, unit_price: null, total: 4000, kind: "fixed" },
      { id: 5, name: "Вынос", unit: "меш", quantity: 20, unit_price: null, total: 0, kind: "quantity_only" },
      { id: null, name: "Наценка", unit: null, quantity: null, unit_price: null, total: 550, kind: "markup" },
    ],
    stages: [
      { title: "Аванс", amount: 1500 },
      { title: "<Остаток>", amount: 0.25 },
    ],
    total: 6050,
  };

  it("writes the ten lines of the page with every user text escaped", () => {
    const lines = proposalHtml(snapshot, 'data:image/png;base64,AA"B').split("\n");
    expect(lines).toEqual([
      '<!doctype html><html lang="ru"><head><meta charset="utf-8"><title>A &lt;b&gt;&amp;&quot;</title>',
      "<style>body{font:15px/1.4 system-ui,sans-serif;color:#171717;padding:24px}table{border-collapse:collapse;width:100%}td,th{border-bottom:1px solid #e5e5e5;text-align:left;padding:6px 8px}</style>",
      "</head><body>",
      '<img alt="" src="data:image/png;base64,AA&quot;B" style="max-height:64px" />',
      "<h1>A &lt;b&gt;&amp;&quot;</h1>",
      "<p>Дом &lt;1&gt;</p>",
      "<table><thead><tr><th>Наименование</th><th>Ед.</th><th>Кол-во</th><th>Цена</th><th>Сумма</th></tr></thead><tbody>" +
        "<tr><td>Кирпич &amp; раствор</td><td>м&lt;3&gt;</td><td>0.5</td><td></td><td>0</td></tr>" +
        "<tr><td>Кладка</td><td></td><td>1e+21</td><td>1 500</td><td>1 500</td></tr>" +
        // A section is its heading alone; a fixed sum and a part of the total, their amount alone;
        // a line without a price, its unit and quantity with no price and no sum.
        '<tr><th colspan="5">&lt;Раздел&gt;</th></tr>' +
        "<tr><td>Выезд</td><td></td><td></td><td></td><td>4 000</td></tr>" +
        "<tr><td>Вынос</td><td>меш</td><td>20</td><td></td><td></td></tr>" +
        "<tr><td>Наценка</td><td></td><td></td><td></td><td>550</td></tr>" +
        "</tbody></table>",
      "<p>Аванс: 1 500 ₽</p><p>&lt;Остаток&gt;: 0,25 ₽</p>",
      "<p>Итого: 6 050 ₽</p>",
      "</body></html>",
    ]);
  });

  it("falls back for an empty title, and leaves the logo and stage lines empty when there are none", () => {
    const lines = proposalHtml({ ...snapshot, title: "", lines: [], stages: [] }, "data:text/plain,hi").split("\n");
    expect(lines).toHaveLength(10);
    expect(lines[0]).toMatch(/<title>КП<\/title>$/);
    expect(lines[3]).toBe("");
    expect(lines[4]).toBe("<h1>Коммерческое предложение</h1>");
    expect(lines[7]).toBe("");
    expect(proposalHtml(snapshot, null).split("\n")[3]).toBe("");
  });
});

describe("printProposal", () => {
  it("writes the page into a window of its own, titled for the file, and prints it", () => {
    const doc = document.implementation.createHTMLDocument("");
    const popup = { document: doc, focus: vi.fn(), print: vi.fn() };
    const open = vi.spyOn(window, "open").mockReturnValue(popup as unknown as Window);
    printProposal("<!doctype html><title>x</title><p>Итого</p>", "Дом: КП?");
    expect(open).toHaveBeenCalledWith("", "_blank");
    expect(doc.body.textContent).toBe("Итого");
    expect(doc.title).toBe("Дом- КП-");
    expect(popup.print).toHaveBeenCalled();
    open.mockRestore();
  });

  it("asks the host for the panel over the opened window when there is a host", () => {
    const host = installFakeHost();
    const doc = document.implementation.createHTMLDocument("");
    const popup = { document: doc, focus: vi.fn(), print: vi.fn() };
    const open = vi.spyOn(window, "open").mockReturnValue(popup as unknown as Window);
    printProposal("<!doctype html><title>x</title><p>Итого</p>", "КП");
    expect(host.print).toHaveBeenCalledWith("print");
    expect(popup.print).not.toHaveBeenCalled();
    open.mockRestore();
  });

  it("throws when no window opens", () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    expect(() => printProposal("", "")).toThrow("не открылось окно печати");
    open.mockRestore();
  });
});

describe("the customer's answer", () => {
  const reply = (decision: unknown, comments: unknown = []): PollReply => ({
    ok: true,
    revoked: false,
    decision,
    comments,
    snapshot: null,
  });

  it.each([
    [{ status: "approved", name: "Иван" }, "Решение заказчика: согласовано (Иван)"],
    [{ status: "rejected", name: "" }, "Решение заказчика: отклонено"],
    [{ status: "думаю" }, "Решение заказчика: думаю"],
    [{ name: "Анна" }, "Решение заказчика:  (Анна)"],
    [null, null],
    ["approved", null],
    [["approved"], null],
  ])("decision %j reads %j", (decision, text) => {
    expect(decisionText(reply(decision))).toBe(text);
  });

  it("lists comments with the guest name and the contact when given", () => {
    expect(
      commentTexts(
        reply(null, [
          { name: "Иван", contact: "+7 900", body: "Когда начнёте?" },
          { name: "", body: "Ок" },
          { contact: "a@b" },
        ]),
      ),
    ).toEqual(["Иван (+7 900): Когда начнёте?", "Гость: Ок", "Гость (a@b): "]);
    expect(commentTexts(reply(null, null))).toEqual([]);
    expect(commentTexts(null)).toEqual([]);
  });
});

describe("failureText", () => {
  it.each([
    ["чужой сайт", "", "чужой сайт"],
    ["Error:   нет ключа", "", "нет ключа"],
    ["Error:", "нет сети, ссылка не создана", "нет сети, ссылка не создана"],
    [new Error("boom"), "", "boom"],
  ])("%j gives %j", (error, fallback, text) => {
    expect(failureText(error, fallback)).toBe(text);
  });
});
