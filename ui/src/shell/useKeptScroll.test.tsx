import { render } from "@testing-library/react";
import { useRef } from "react";
import { describe, expect, it } from "vitest";
import { PageFrame } from "./PageFrame";
import { useKeptScroll } from "./useKeptScroll";

let remember: () => void = () => undefined;
function List({ version }: { version: number }) {
  const body = useRef<HTMLDivElement>(null);
  remember = useKeptScroll([version], body);
  return (
    <PageFrame toolbar={<div>bar</div>} bodyRef={body}>
      <div key={version}>rows {version}</div>
    </PageFrame>
  );
}

describe("useKeptScroll", () => {
  it("writes the remembered position back after the list reloads", () => {
    const view = render(<List version={1} />);
    const body = view.container.querySelector(".page-body") as HTMLDivElement;
    body.scrollTop = 240;
    remember();
    body.scrollTop = 0;
    view.rerender(<List version={2} />);
    expect(body.scrollTop).toBe(240);
  });
});
