import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EstimateData, PollReply } from "../api/types";
import { useEstimateEditorStore } from "../editor/editorStore";
import { installFakeHost } from "../test/fakeHost";
import { ProposalPanel } from "./ProposalPanel";
import { estimateData, line } from "../test/proposalEstimates";
import { testFooter } from "../test/estimates";
import type { ProposalSnapshot } from "./proposal";

const kp = (settings: object) => JSON.stringify({ title: "КП", stages: [], logo_b64: null, token: null, ...settings });
const pollReply = (over: Partial<PollReply> = {}): PollReply => ({
  ok: true,
  revoked: false,
  comments: [],
  decision: null,
  snapshot: null,
  ...over,
});

/** A promise the test settles when it likes. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const flush = () => act(async () => undefined);

function show(data: EstimateData) {
  const persisted: string[] = [];
  const onClose = vi.fn();
  render(<ProposalPanel data={data} onClose={onClose} onPersist={(text) => persisted.push(text)} />);
  return { persisted, onClose, last: () => JSON.parse(persisted[persisted.length - 1]) };
}

beforeEach(() => {
  // No estimate held by the store: the panel's own data stands.
  useEstimateEditorStore.setState({ flushSave: async () => true, data: null });
});

describe("opening", () => {
  it("starts from the object name with nothing stored, offers no revoke and makes no poll", async () => {
    const host = installFakeHost({ proposal_poll: () => pollReply() });
    show(estimateData([]));
    await flush();
    expect(screen.getByLabelText("Заголовок")).toHaveValue("Дом");
    expect(screen.queryByText("Отозвать ссылку")).toBeNull();
    expect(screen.queryAllByTestId("proposal-stage")).toHaveLength(0);
    expect(host.callsOf("proposal_poll")).toHaveLength(0);
  });
});

describe("editing", () => {
  it("persists the title and stages when a field is left, with a cleared or odd amount as 0", async () => {
    installFakeHost({ proposal_poll: () => new Promise(() => undefined) });
    const { persisted, last } = show(
      estimateData([], kp({ title: "Старый", token: "tk", stages: [{ title: "A", amount: 5, note: 1 }] })),
    );

    fireEvent.change(screen.getByLabelText("Заголовок"), { target: { value: "Новый" } });
    expect(persisted).toHaveLength(0);
    fireEvent.blur(screen.getByLabelText("Заголовок"));
    expect(last()).toEqual({
      title: "Новый",
      stages: [{ title: "A", amount: 5, note: 1 }],
      logo_b64: null,
      token: "tk",
    });

    fireEvent.click(screen.getByText("Добавить этап"));
    expect(last().stages).toEqual([
      { title: "A", amount: 5, note: 1 },
      { title: "Этап", amount: 0 },
    ]);

    const amount = screen.getAllByLabelText("Сумма этапа")[0];
    for (const typed of ["", "1e999"]) {
      fireEvent.change(amount, { target: { value: typed } });
      fireEvent.blur(amount);
      expect(last().stages[0].amount).toBe(0);
    }
    fireEvent.change(amount, { target: { value: "1500,5" } });
    expect(amount).toHaveValue("1500.5");
    fireEvent.blur(amount);
    expect(last().stages[0]).toEqual({ title: "A", amount: 1500.5, note: 1 });

    fireEvent.click(screen.getAllByText("Удалить")[0]);
    expect(last().stages).toEqual([{ title: "Этап", amount: 0 }]);
  });

  it("offers the logo through a button of its own that opens the hidden file field", () => {
    installFakeHost();
    show(estimateData([]));
    const input = screen.getByLabelText("Логотип") as HTMLInputElement;
    expect(input).toHaveClass("hidden");
    expect(screen.getByText("Файл не выбран")).toBeInTheDocument();
    const opened = vi.spyOn(input, "click");
    fireEvent.click(screen.getByRole("button", { name: "Выбрать файл" }));
    expect(opened).toHaveBeenCalledTimes(1);
  });

  it("takes a logo of exactly 500 KB and refuses one byte more", async () => {
    installFakeHost();
    const { persisted, last } = show(estimateData([]));
    const input = screen.getByLabelText("Логотип");
    const file = (size: number) => new File([new Uint8Array(size)], "logo.png", { type: "image/png" });

    fireEvent.change(input, { target: { files: [file(512_001)] } });
    expect(screen.getByRole("alert")).toHaveTextContent(/^логотип больше 500 КБ$/);
    expect(persisted).toHaveLength(0);

    fireEvent.change(input, { target: { files: [file(512_000)] } });
    // The refusal goes as soon as a fitting logo is chosen.
    expect(screen.queryByRole("alert")).toBeNull();
    // Reading half a megabyte as a data URL takes jsdom a while on a busy machine.
    await vi.waitFor(() => expect(persisted).toHaveLength(1), { timeout: 10_000 });
    expect(last().logo_b64).toMatch(/^data:image\/png;base64,/);
    // The panel shows the logo after the settings are written: wait for the render, not only the write.
    expect(await screen.findByAltText("Логотип")).toBeInTheDocument();
  });
});

describe("publishing", () => {
  it("saves pending edits first, publishes the saved lines, shows the link and stores the token", async () => {
    const saved = deferred<void>();
    const stored = estimateData([line({ id: 11, name: "Кладка", quantity: 2, unit_price: 10 })]);
    useEstimateEditorStore.setState({
      flushSave: () =>
        saved.promise.then(() => {
          useEstimateEditorStore.setState({ data: stored } as never);
          return true;
        }),
    });
    const host = installFakeHost({
      proposal_publish: () => ({ token: "tk1", url: "http://127.0.0.1:9/p/tk1" }),
      proposal_poll: () => pollReply(),
    });
    const { last } = show(
      estimateData([line({ id: null, name: "Кладка", quantity: 2, unit_price: 10 })], kp({ token: "old" })),
    );

    fireEvent.click(screen.getByText("Ссылка для заказчика"));
    await flush();
    expect(host.callsOf("proposal_publish")).toHaveLength(0);
    expect(screen.getByRole("status")).toHaveTextContent("Ждём ответа сервиса");
    expect(screen.getByText("Ссылка для заказчика")).toBeDisabled();

    await act(async () => saved.resolve());
    const [call] = host.callsOf("proposal_publish") as { token: string; snapshot: { lines: { id: number }[] } }[];
    expect(call?.token).toBe("old");
    expect(call?.snapshot.lines.map((l) => l.id)).toEqual([11]);
    expect(await screen.findByTestId("proposal-link")).toHaveTextContent("http://127.0.0.1:9/p/tk1");
    expect(last().token).toBe("tk1");
    expect(screen.queryByRole("status")).toBeNull();
  });

  it.each([
    ["чужой сайт", "чужой сайт"],
    ["Error: ", "нет сети, ссылка не создана"],
  ])("shows a failure %j and keeps the earlier token", async (failure, shown) => {
    installFakeHost({
      proposal_publish: () => {
        throw failure;
      },
      proposal_poll: () => pollReply(),
    });
    const { persisted } = show(estimateData([], kp({ token: "old" })));
    fireEvent.click(screen.getByText("Ссылка для заказчика"));
    // The text as it stands, with nothing put before it.
    expect((await screen.findByRole("alert")).textContent).toBe(shown);
    expect(persisted).toHaveLength(0);
    expect(screen.getByText("Отозвать ссылку")).toBeEnabled();
  });

  it("revokes: the link, the token and the customer's answer go", async () => {
    const host = installFakeHost({
      proposal_publish: () => ({ token: "tk1", url: "http://localhost/p/tk1" }),
      proposal_poll: () => pollReply({ decision: { status: "approved" } }),
      proposal_revoke: () => null,
    });
    const { last } = show(estimateData([]));
    fireEvent.click(screen.getByText("Ссылка для заказчика"));
    expect(await screen.findByTestId("proposal-decision")).toHaveTextContent("Решение заказчика: согласовано");

    fireEvent.click(screen.getByText("Отозвать ссылку"));
    await vi.waitFor(() => expect(screen.queryByTestId("proposal-link")).toBeNull());
    expect(host.callsOf("proposal_revoke")).toEqual([{ token: "tk1" }]);
    expect(screen.queryByTestId("proposal-decision")).toBeNull();
    expect(screen.queryByText("Отозвать ссылку")).toBeNull();
    expect(last().token).toBeNull();
  });
});

describe("polling", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("polls at once, on focus and every minute, never while a poll is pending", async () => {
    vi.useFakeTimers();
    const replies: ReturnType<typeof deferred<PollReply>>[] = [];
    const host = installFakeHost({
      proposal_poll: () => {
        const next = deferred<PollReply>();
        replies.push(next);
        return next.promise;
      },
    });
    show(estimateData([], kp({ token: "tk" })));
    await flush();
    expect(host.callsOf("proposal_poll")).toEqual([{ token: "tk" }]);

    // Pending: neither focus nor the minute starts another.
    fireEvent.focus(window);
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(replies).toHaveLength(1);

    await act(async () => replies[0].resolve(pollReply({ comments: [{ name: "Иван", body: "Ок" }] })));
    expect(screen.getByTestId("proposal-comments")).toHaveTextContent("Иван: Ок");
    fireEvent.focus(window);
    await flush();
    expect(replies).toHaveLength(2);

    await act(async () => replies[1].reject("нет сети, ссылка не создана"));
    expect(screen.getByTestId("proposal-comments")).toHaveTextContent("Иван: Ок");
    expect(screen.queryByRole("alert")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(replies).toHaveLength(3);
  });

  it("drops a reply for a token that is no longer current", async () => {
    const first = deferred<PollReply>();
    const host = installFakeHost({
      proposal_poll: ({ token }) => (token === "old" ? first.promise : pollReply()),
      proposal_publish: () => ({ token: "new", url: "http://localhost/p/new" }),
    });
    show(estimateData([], kp({ token: "old" })));
    fireEvent.click(screen.getByText("Ссылка для заказчика"));
    await screen.findByTestId("proposal-link");
    // The new token's schedule starts once its effect has run, just after the link shows.
    await vi.waitFor(() => expect(host.callsOf("proposal_poll")).toEqual([{ token: "old" }, { token: "new" }]));

    await act(async () => first.resolve(pollReply({ revoked: true, decision: { status: "rejected" } })));
    expect(screen.getByTestId("proposal-link")).toBeInTheDocument();
    expect(screen.queryByTestId("proposal-decision")).toBeNull();
  });

  it("clears the shown link on a revoked reply but keeps the token", async () => {
    let revoked = false;
    const host = installFakeHost({
      proposal_poll: () => pollReply({ ok: !revoked, revoked }),
      proposal_publish: () => ({ token: "tk", url: "http://localhost/p/tk" }),
    });
    show(estimateData([]));
    fireEvent.click(screen.getByText("Ссылка для заказчика"));
    await screen.findByTestId("proposal-link");
    await vi.waitFor(() => expect(host.callsOf("proposal_poll")).toHaveLength(1));
    await flush();
    expect(screen.getByTestId("proposal-link")).toBeInTheDocument();
    revoked = true;
    fireEvent.focus(window);
    await vi.waitFor(() => expect(screen.queryByTestId("proposal-link")).toBeNull());
    expect(screen.getByText("Отозвать ссылку")).toBeInTheDocument();
  });
});

describe("pending edits", () => {
  // The page and the published snapshot are made from the estimate as saved, after the save.
  it.each([
    ["Сохранить PDF", "print"],
    ["Сохранить HTML", "write_utf8"],
    ["Ссылка для заказчика", "proposal_publish"],
  ])("%s waits for the save and takes its lines", async (label, effect) => {
    const saved = deferred<void>();
    const stored = estimateData([line({ id: 11, name: "Только что" })]);
    useEstimateEditorStore.setState({
      flushSave: () =>
        saved.promise.then(() => {
          useEstimateEditorStore.setState({ data: stored } as never);
          return true;
        }),
    });
    const host = installFakeHost({
      "plugin:dialog|save": () => "/tmp/kp.html",
      write_utf8: () => null,
      proposal_publish: () => ({ token: "t", url: "http://localhost/p/t" }),
      proposal_poll: () => new Promise(() => undefined),
    });
    const doc = document.implementation.createHTMLDocument("");
    const popup = { document: doc, focus: vi.fn(), print: vi.fn() };
    const open = vi.spyOn(window, "open").mockReturnValue(popup as unknown as Window);
    show(estimateData([line({ id: null, name: "Только что" })]));

    fireEvent.click(screen.getByText(label));
    await flush();
    const done = () => (effect === "print" ? host.print.mock.calls.length : host.callsOf(effect).length);
    expect(done()).toBe(0);
    await act(async () => saved.resolve());
    await vi.waitFor(() => expect(done()).toBe(1));
    const sent = effect === "print" ? doc.documentElement.outerHTML : JSON.stringify(host.callsOf(effect)[0]);
    expect(sent).toContain("Только что");
    open.mockRestore();
  });
});

describe("the total", () => {
  // Lines, a fixed sum, a section, and every part of the total below the lines: what the editor shows
  // as "Общий итог" is 3 000 + 4 000 + 500 + 2 000 + 1 500 + 700 + 300 = 12 000.
  const data: EstimateData = {
    ...estimateData([
      line({ id: 1, name: "Кладка", quantity: 2, unit_price: 1500 }),
      line({ id: 2, name: "Отделка", line_type: "section", quantity: 1, unit_price: 0 }),
      line({ id: 3, name: "Выезд", line_type: "fixed", quantity: 1, unit_price: 0, fixed_total: 4000 }),
      // Without a price: the one it held as a full line is no price the customer pays.
      line({ id: 4, name: "Вынос мусора", line_type: "quantity_only", unit: "меш", quantity: 20, unit_price: 150 }),
    ]),
    footer: testFooter(7, {
      show_materials: true,
      materials: 500,
      show_delivery: true,
      delivery: 2000,
      extras_json: JSON.stringify([
        { id: "a", label: "Вывоз мусора", amount: 1500, enabled: true },
        { id: "b", label: "Подъём", amount: 700, enabled: true },
      ]),
      markup_formula: "работы * 0.1",
    }),
  };

  it.each([
    ["Сохранить PDF", "print"],
    ["Сохранить HTML", "write_utf8"],
    ["Ссылка для заказчика", "proposal_publish"],
  ])("%s gives the estimate's total with the rows that make it up", async (label, effect) => {
    const host = installFakeHost({
      evaluate_formula_cmd: () => 300,
      "plugin:dialog|save": () => "/tmp/kp.html",
      write_utf8: () => null,
      proposal_publish: () => ({ token: "t", url: "http://localhost/p/t" }),
      proposal_poll: () => new Promise(() => undefined),
    });
    const doc = document.implementation.createHTMLDocument("");
    const popup = { document: doc, focus: vi.fn(), print: vi.fn() };
    const open = vi.spyOn(window, "open").mockReturnValue(popup as unknown as Window);
    show(data);
    fireEvent.click(screen.getByText(label));
    if (effect === "proposal_publish") {
      await vi.waitFor(() => expect(host.callsOf(effect)).toHaveLength(1));
      const { snapshot } = host.callsOf(effect)[0] as { snapshot: ProposalSnapshot };
      expect(snapshot.total).toBe(12000);
      expect(snapshot.lines.map((l) => [l.name, l.total])).toEqual([
        ["Кладка", 3000],
        ["Отделка", 0],
        ["Выезд", 4000],
        ["Вынос мусора", 0],
        ["Добавка к материалам", 500],
        ["Доставка", 2000],
        ["Вывоз мусора", 1500],
        ["Подъём", 700],
        ["Наценка", 300],
      ]);
      expect(snapshot.lines[3]).toMatchObject({ unit: "меш", quantity: 20, unit_price: null, kind: "quantity_only" });
    } else {
      await vi.waitFor(() => expect(effect === "print" ? host.print.mock.calls : host.callsOf(effect)).toHaveLength(1));
      const page = document.implementation.createHTMLDocument("");
      page.documentElement.innerHTML =
        effect === "print" ? doc.documentElement.innerHTML : (host.callsOf(effect)[0] as { text: string }).text;
      const rows = [...page.querySelectorAll("tbody tr")].map((tr) => [...tr.children].map((cell) => cell.textContent));
      expect(rows).toEqual([
        ["Кладка", "шт", "2", "1 500", "3 000"],
        ["Отделка"],
        ["Выезд", "", "", "", "4 000"],
        ["Вынос мусора", "меш", "20", "", ""],
        ["Добавка к материалам", "", "", "", "500"],
        ["Доставка", "", "", "", "2 000"],
        ["Вывоз мусора", "", "", "", "1 500"],
        ["Подъём", "", "", "", "700"],
        ["Наценка", "", "", "", "300"],
      ]);
      expect(page.body.textContent).toContain("Итого: 12 000 ₽");
    }
    open.mockRestore();
  });
});

describe("saving the page", () => {
  it("suggests a safe file name, forces .html and writes the escaped page", async () => {
    const host = installFakeHost({ "plugin:dialog|save": () => "/home/u/out.txt", write_utf8: () => null });
    show(estimateData([line({ id: 1, name: "Кладка", quantity: 1, unit_price: 5 })], kp({ title: `A <b>&"` })));
    fireEvent.click(screen.getByText("Сохранить HTML"));
    await vi.waitFor(() => expect(host.callsOf("write_utf8")).toHaveLength(1));
    expect(host.callsOf("plugin:dialog|save")[0]).toEqual({
      options: { defaultPath: "A b &.html", filters: [{ name: "HTML", extensions: ["html"] }] },
    });
    const [{ path, text }] = host.callsOf("write_utf8") as { path: string; text: string }[];
    expect(path).toBe("/home/u/out.html");
    expect(text).toContain("<h1>A &lt;b&gt;&amp;&quot;</h1>");
    expect(text).toContain("<td>Кладка</td>");
  });

  it("suggests kp.html for an empty title and shows a failed write", async () => {
    const host = installFakeHost({
      "plugin:dialog|save": () => "/ro/kp.html",
      write_utf8: () => {
        throw "Permission denied (os error 13)";
      },
    });
    const data = estimateData([]);
    data.estimate.object_name = "";
    show(data);
    fireEvent.click(screen.getByText("Сохранить HTML"));
    expect(await screen.findByRole("alert")).toHaveTextContent(/^Permission denied \(os error 13\)$/);
    const [dialog] = host.callsOf("plugin:dialog|save") as { options: { defaultPath: string } }[];
    expect(dialog?.options.defaultPath).toBe("kp.html");
  });
});
