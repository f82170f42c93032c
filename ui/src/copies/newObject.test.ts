import { describe, expect, it } from "vitest";
import { testEstimate } from "../test/estimates";
import { installFakeHost } from "../test/fakeHost";
import { duplicateAsNewObject, withoutProposalToken } from "./newObject";

describe("withoutProposalToken", () => {
  it.each([
    [
      '{"title":"КП","stages":[{"title":"Этап","amount":5}],"logo_b64":null,"token":"abc"}',
      '{"title":"КП","stages":[{"title":"Этап","amount":5}],"logo_b64":null,"token":null}',
    ],
    ['{"title":"КП","token":null}', '{"title":"КП","token":null}'],
    ['{"title":"КП"}', '{"title":"КП"}'],
    ["not json", "not json"],
    ["[1]", "[1]"],
    [null, null],
  ])("%j becomes %j", (text, expected) => {
    expect(withoutProposalToken(text)).toBe(expected);
  });
});

describe("duplicateAsNewObject", () => {
  const copy = (kp_json: string | null) =>
    testEstimate(9, [{ id: 31, name: "Стяжка" }], { object_name: "Дом - новый объект", kp_json });

  it("saves the copy without the proposal token, lines and footer as copied", async () => {
    const host = installFakeHost({
      duplicate_estimate: () => copy('{"title":"КП","token":"secret"}'),
      save_estimate: ({ payload }) => payload,
    });
    const result = await duplicateAsNewObject(4);
    expect(host.callsOf("duplicate_estimate")).toEqual([{ id: 4 }]);
    expect(host.callsOf("save_estimate")).toEqual([{ payload: copy('{"title":"КП","token":null}') }]);
    expect(result.estimate.kp_json).toBe('{"title":"КП","token":null}');
  });

  it("saves nothing more when the copy holds no token", async () => {
    const host = installFakeHost({ duplicate_estimate: () => copy(null) });
    expect((await duplicateAsNewObject(4)).estimate.id).toBe(9);
    expect(host.callsOf("save_estimate")).toEqual([]);
  });
});
