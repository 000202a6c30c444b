// A scrolling area put back where the last document left it, against the
// program's kept state as the page reads it at its start.
import { act, render } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { endDocument, startDocument } from "../test/keptDocument";
import { unmount } from "../test/unmount";

type HookModule = typeof import("./useKeptScroll");

async function freshPage(previous?: Record<string, unknown>) {
  const { module: hook, sent } = await startDocument(previous, () => import("./useKeptScroll"));
  return { hook, sent };
}

afterEach(() => {
  unmount();
  endDocument();
});

// An area of 100 px rows that scrolls no further than its rows reach, as a
// browser's does (jsdom lays out nothing); its rows come in with their data.
function area(hook: HookModule, at: string, rows: () => number) {
  return function Area() {
    const ref = hook.useKeptScroll<HTMLDivElement>("main", at);
    const [, rerender] = useState(0);
    (window as unknown as { __grow: () => void }).__grow = () => rerender((n) => n + 1);
    return (
      <div
        ref={(element) => {
          ref.current = element;
          if (!element || Object.getOwnPropertyDescriptor(element, "scrollTop")) return;
          let top = 0;
          Object.defineProperty(element, "scrollTop", {
            get: () => top,
            set: (value: number) => (top = Math.max(0, Math.min(value, rows() * 100 - 300))),
          });
        }}
        data-testid="area"
      >
        {Array.from({ length: rows() }, (_, i) => (
          <div key={i}>row {i}</div>
        ))}
      </div>
    );
  };
}

test.each([
  ["the same game and tab come back where they were", "2/sessions", 600],
  ["another game starts at the top", "3/sessions", 0],
  ["the same game on its other tab starts at the top", "2/companions", 0],
])("%s", async (_case, at, top) => {
  const { hook } = await freshPage({ scroll: { main: { at: "2/sessions", top: 600 } } });
  const Area = area(hook, at, () => 20);
  const { getByTestId } = render(<Area />);
  expect(getByTestId("area").scrollTop).toBe(top);
});

test("a list whose rows come after it is shown is put back once they are there; the player's scrolling is kept", async () => {
  const { hook, sent } = await freshPage({ scroll: { main: { at: "2/sessions", top: 600 } } });
  let rows = 0;
  const Area = area(hook, "2/sessions", () => rows);
  const { getByTestId } = render(<Area />);
  const element = getByTestId("area");
  expect(element.scrollTop).toBe(0);
  rows = 5;
  await act(() => (window as unknown as { __grow: () => void }).__grow());
  expect(element.scrollTop).toBe(200);
  rows = 40;
  await act(() => (window as unknown as { __grow: () => void }).__grow());
  expect(element.scrollTop).toBe(600);

  element.scrollTop = 1200;
  element.dispatchEvent(new Event("scroll"));
  await vi.waitFor(() => expect(JSON.parse(sent.at(-1) ?? "{}").scroll).toEqual({ main: { at: "2/sessions", top: 1200 } }));
  // Put back once: the same list shown again in this document starts at its top.
  unmount();
  render(<Area />);
  expect(document.querySelector<HTMLElement>("[data-testid=area]")!.scrollTop).toBe(0);
});
