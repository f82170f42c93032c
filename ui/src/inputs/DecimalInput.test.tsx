import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { DecimalInput, type DecimalInputProps } from "./DecimalInput";

/** A field over a stored number, as the panels hold one; `stored` lists every value stored. */
function mount(initial: number | null, props: Partial<DecimalInputProps> = {}, unset = false) {
  const stored: Array<number | null> = [];
  function Holder() {
    const [value, setValue] = useState<number | null>(initial);
    return (
      <DecimalInput
        aria-label="поле"
        value={value}
        onValue={(n) => {
          stored.push(n);
          setValue(n);
        }}
        onBlank={
          unset
            ? () => {
                stored.push(null);
                setValue(null);
              }
            : undefined
        }
        {...props}
      />
    );
  }
  const view = render(<Holder />);
  const field = screen.getByLabelText("поле") as HTMLInputElement;
  const type = (...texts: string[]) => {
    field.focus();
    for (const text of texts) fireEvent.change(field, { target: { value: text } });
  };
  return { view, field, stored, type };
}

describe("DecimalInput", () => {
  // Each case types texts one after another (as keystrokes give them) into a field holding 5.
  it.each([
    { typed: ["3,", "3,2"], shows: "3.2", stored: [3, 3.2], left: "3.2" },
    { typed: ["", "-", "-4"], shows: "-4", stored: [0, -4], left: "-4" },
    { typed: [""], shows: "", stored: [0], left: "0" },
    { typed: ["-"], shows: "-", stored: [0], left: "0" },
    { typed: [","], shows: ".", stored: [0], left: "0" },
    { typed: ["5,", "5,5"], shows: "5.5", stored: [5.5], left: "5.5" },
    { typed: ["5x"], shows: "5", stored: [], left: "5" },
    { typed: ["180,5"], shows: "180.5", stored: [180.5], left: "180.5" },
  ])("typing $typed shows $shows, stores $stored, shows $left when left", ({ typed, shows, stored, left }) => {
    const f = mount(5);
    f.type(...typed);
    expect(f.field.value).toBe(shows);
    expect(f.stored).toEqual(stored);
    fireEvent.blur(f.field);
    expect(f.field.value).toBe(left);
  });

  // Bounded fields store a number within range as typed, and the rest only when left.
  it.each([
    { typed: ["1", "16"], whileTyping: [16], left: "16", finally: [16] },
    { typed: ["3", "30"], whileTyping: [], left: "24", finally: [24] },
    { typed: [""], whileTyping: [], left: "10", finally: [10] },
    { typed: ["1"], whileTyping: [], left: "10", finally: [10] },
  ])("within 10..24, typing $typed stores $whileTyping, then $finally when left", (c) => {
    const f = mount(13, { min: 10, max: 24 });
    f.type(...c.typed);
    expect(f.field.value).toBe(c.typed.at(-1));
    expect(f.stored).toEqual(c.whileTyping);
    fireEvent.blur(f.field);
    expect(f.stored).toEqual(c.finally);
    expect(f.field.value).toBe(c.left);
  });

  it("shows a value changed from elsewhere at once, even while focused", () => {
    function Undoable() {
      const [value, setValue] = useState(5);
      return (
        <>
          <DecimalInput aria-label="поле" value={value} onValue={setValue} />
          <button type="button" onClick={() => setValue(7)}>
            undo
          </button>
        </>
      );
    }
    render(<Undoable />);
    const field = screen.getByLabelText("поле") as HTMLInputElement;
    field.focus();
    fireEvent.change(field, { target: { value: "-" } });
    expect(field.value).toBe("-");
    fireEvent.click(screen.getByText("undo"));
    expect(field.value).toBe("7");
  });

  it("an emptied field with onBlank becomes unset instead of 0", () => {
    const f = mount(88, {}, true);
    f.type("");
    expect(f.stored).toEqual([null]);
    fireEvent.blur(f.field);
    expect(f.field.value).toBe("");
  });

  it("steps with the arrow keys within its bounds", () => {
    const f = mount(23, { min: 10, max: 24, step: 1 });
    f.field.focus();
    fireEvent.keyDown(f.field, { key: "ArrowUp" });
    fireEvent.keyDown(f.field, { key: "ArrowUp" });
    expect(f.stored).toEqual([24]);
    expect(f.field.value).toBe("24");
  });
});
