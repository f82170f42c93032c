import { describe, expect, it } from "vitest";
import { calculatorVariables, parseCalcParams, serializeCalcParams } from "./calcParams";

describe("parseCalcParams", () => {
  // Anything that is not an object of objects reads as no parts at all.
  it.each([
    [null],
    [undefined],
    [""],
    ["{"],
    ["null"],
    ["[]"],
    ["5"],
    ['"room"'],
    ['{"room": [1], "strip": null, "electric": "x"}'],
  ])("reads %j as no parameters", (text) => {
    expect(parseCalcParams(text)).toEqual({});
  });

  it("reads numbers with finiteOrZero and openings element by element", () => {
    const text = JSON.stringify({
      room: { L: 4, W: "3", doors: [{ w: 0.8, h: 2, count: 1 }, null, { w: 1 }], windows: "none" },
      electric: { sockets: 5, lamps: 1e400, cable: -2 },
    });
    expect(parseCalcParams(text)).toEqual({
      room: {
        L: 4,
        W: 0,
        H: 0,
        doors: [
          { w: 0.8, h: 2, count: 1 },
          { w: 0, h: 0, count: 0 },
          { w: 1, h: 0, count: 0 },
        ],
        windows: [],
      },
      electric: { sockets: 5, lamps: 0, cable: -2 },
    });
  });

  it("writes parts and keys in their fixed order, absent parts left out", () => {
    const params = parseCalcParams('{"electric":{"cable":3},"room":{"windows":[{"count":2,"h":1,"w":1.5}],"H":2.5}}');
    expect(serializeCalcParams(params)).toBe(
      '{"room":{"L":0,"W":0,"H":2.5,"doors":[],"windows":[{"w":1.5,"h":1,"count":2}]},"electric":{"sockets":0,"lamps":0,"cable":3}}',
    );
  });
});

describe("calculatorVariables", () => {
  it("derives the room, strip and electric values under their exact names", () => {
    const vars = calculatorVariables({
      room: { L: 4, W: 3, H: 2.5, doors: [{ w: 0.8, h: 2, count: 1 }], windows: [{ w: 1, h: 1.5, count: 2 }] },
      strip: { length: 10, width: 0.4, height: 0.5 },
      electric: { sockets: 6, lamps: 3, cable: 40 },
    });
    expect(Object.fromEntries(vars)).toEqual({
      L: 4,
      W: 3,
      H: 2.5,
      периметр: 14,
      пол: 12,
      потолок: 12,
      стены: 35 - 1.6 - 3,
      бетон: 10 * 0.4 * 0.5,
      опалубка: 2 * (0.4 + 0.5) * 10,
      точки: 9,
      кабель: 40,
    });
  });

  it("contributes nothing for an absent part", () => {
    expect([...calculatorVariables({ strip: { length: 1, width: 1, height: 1 } }).keys()]).toEqual([
      "бетон",
      "опалубка",
    ]);
  });
});
