import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { CalculatorsPanel } from "./CalculatorsPanel";

function panel(json: string | null) {
  const onChange = vi.fn();
  render(<CalculatorsPanel json={json} onChange={onChange} />);
  const last = () => JSON.parse(onChange.mock.calls.at(-1)![0]);
  return { onChange, last };
}

// The panel as the page uses it: every text it writes comes back as its input.
function LivePanel({ initial, seen }: { initial: string | null; seen: (json: string) => void }) {
  const [json, setJson] = useState(initial);
  return (
    <CalculatorsPanel
      json={json}
      onChange={(text) => {
        seen(text);
        setJson(text);
      }}
    />
  );
}

const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe("CalculatorsPanel", () => {
  it.each([[null], ["null"], ["[]"], ["{oops"]])(
    "shows the defaults for %j and stores only the touched part",
    (json) => {
      const { last } = panel(json);
      expect(screen.getByLabelText("Длина L")).toHaveValue("0");
      expect(screen.getByText("стены 0, пол 0, периметр 0")).toBeInTheDocument();
      type("Длина L", "4");
      expect(last()).toEqual({ room: { L: 4, W: 0, H: 0, doors: [], windows: [] } });
    },
  );

  it("keeps the other parts as stored and writes the edited one with its change", () => {
    const stored = JSON.stringify({ electric: { sockets: 3, lamps: 2, cable: 50 }, room: { L: 4, W: 3, H: 2.5 } });
    const { onChange } = panel(stored);
    fireEvent.click(screen.getByRole("button", { name: /Фундамент/ }));
    type("Высота", "0.6");
    expect(onChange).toHaveBeenLastCalledWith(
      '{"room":{"L":4,"W":3,"H":2.5,"doors":[],"windows":[]},"strip":{"length":0,"width":0,"height":0.6},"electric":{"sockets":3,"lamps":2,"cable":50}}',
    );
  });

  it("opens with the room section only, and shows the derived values", () => {
    panel(
      JSON.stringify({
        room: { L: 0.1, W: 0.2, H: 1 },
        strip: { length: 10, width: 0.4, height: 0.5 },
        electric: { sockets: 4, lamps: 2, cable: 30 },
      }),
    );
    expect(screen.getByRole("button", { name: /Помещение/ })).toHaveAttribute("aria-expanded", "true");
    expect(screen.queryByLabelText("Розетки")).toBeNull();
    // 2 × (0.1 + 0.2) is 0.6000000000000001 in binary arithmetic.
    expect(screen.getByText("стены 0.6, пол 0.02, периметр 0.6")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: /Фундамент/ }));
    fireEvent.click(screen.getByRole("button", { name: /Электрика/ }));
    expect(screen.getByText("бетон 2, опалубка 18")).toBeInTheDocument();
    expect(screen.getByText("точки 6, кабель 30")).toBeInTheDocument();
  });

  it("adds, edits and removes openings; 4 × 3 × 2.5 with a door 0.8 × 2 leaves walls of 33.4", () => {
    const seen = vi.fn();
    render(<LivePanel initial={JSON.stringify({ room: { L: 4, W: 3, H: 2.5 } })} seen={seen} />);
    fireEvent.click(screen.getByRole("button", { name: "Двери (ш × в × шт): добавить" }));
    expect(JSON.parse(seen.mock.calls.at(-1)![0]).room.doors).toEqual([{ w: 1, h: 1, count: 1 }]);
    type("Двери (ш × в × шт) 1: ширина", "0.8");
    type("Двери (ш × в × шт) 1: высота", "2");
    expect(screen.getByText("стены 33.4, пол 12, периметр 14")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Окна (ш × в × шт): добавить" }));
    fireEvent.click(screen.getByRole("button", { name: "Двери (ш × в × шт) 1: убрать" }));
    expect(JSON.parse(seen.mock.calls.at(-1)![0]).room).toEqual({
      L: 4,
      W: 3,
      H: 2.5,
      doors: [],
      windows: [{ w: 1, h: 1, count: 1 }],
    });
  });

  it("stores 0 for an emptied field and keeps the empty text while typing", () => {
    const seen = vi.fn();
    render(<LivePanel initial={JSON.stringify({ room: { L: 4, W: 3, H: 2.5 } })} seen={seen} />);
    const field = screen.getByLabelText("Ширина W");
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: "" } });
    expect(JSON.parse(seen.mock.calls.at(-1)![0]).room.W).toBe(0);
    expect(field).toHaveValue("");
    fireEvent.blur(field);
    expect(field).toHaveValue("0");
  });

  it("reads a decimal comma as the point: 3,2 shows as 3.2 and computes with it", () => {
    const seen = vi.fn();
    render(<LivePanel initial={JSON.stringify({ room: { L: 4, W: 3, H: 2.5 } })} seen={seen} />);
    const field = screen.getByLabelText("Ширина W");
    fireEvent.focus(field);
    for (const text of ["3", "3,", "3,2"]) fireEvent.change(field, { target: { value: text } });
    expect(field).toHaveValue("3.2");
    expect(JSON.parse(seen.mock.calls.at(-1)![0]).room.W).toBe(3.2);
    expect(screen.getByText("стены 36, пол 12.8, периметр 14.4")).toBeInTheDocument();
  });
});
