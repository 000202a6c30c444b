import { fontSizeMultipliers, spaciousMultiplier, type FontSize } from "../hooks/useAppearance";
import { columnWidths, mainLayout, mainMinWidth, unitsOf } from "./mainLayout";

// The area beside the sidebar (72 steps) in the default and the smallest window.
const area = (windowWidth: number, spaceMult: number) => windowWidth - 72 * 3.25 * spaceMult;
const compact = unitsOf(1, 1);

describe("the main area's layout", () => {
  test.each([
    // window, editor, text, density, settings screen: sheet, narrow parts
    [840, false, 1, 1, false, false, "header-sess"],
    // Beside the editor in the default window: the header's figures under the name, the tables' positions
    // and the auto-close mark gone.
    [840, true, 1, 1, false, false, "header header-sess header-long table-ac table-position sessions-position stats settings"],
    // The smallest window: beside the editor the tables' rows would not hold one line, so
    // the editor covers the game as it covers the settings, and the main area keeps its width.
    [680, true, 1, 1, false, true, "header header-sess header-long stats settings"],
    [680, true, 1, 1, true, true, "header header-sess header-long stats settings"],
    [680, false, 1, 1, false, false, "header header-sess header-long stats settings"],
    // The largest settings: covered in both windows; alone in the smallest window the columns of least weight give way.
    [840, true, 1.3, spaciousMultiplier, false, true, "header header-sess header-long stats settings"],
    [
      680,
      false,
      1.3,
      spaciousMultiplier,
      false,
      false,
      "header header-sess header-long header-figures table-ac table-position table-delay sessions-position sessions-comp stats settings",
    ],
  ])(
    "%i px, editor %s, text %s, density %s, settings %s: sheet %s, narrow %j",
    (width, editor, text, space, settings, sheet, narrow) => {
      expect(mainLayout(area(width, space), editor, unitsOf(text, space), settings)).toEqual({ sheet, narrow });
    },
  );

  test.each([
    ["companions", ["table-ac", "table-position", "table-delay"]],
    ["sessions", ["sessions-position", "sessions-comp", "sessions-time"]],
    ["the header", ["header-sess", "header-long", "header"]],
  ])("in %s one part gives way after another as the main area narrows, at every setting", (_table, order) => {
    for (const text of Object.values(fontSizeMultipliers)) {
      for (const space of [1, spaciousMultiplier]) {
        const u = unitsOf(text, space);
        // The widest main area at which each part has given way.
        const from = order.map((word) => {
          for (let width = 1200; width > 0; width--) {
            if (mainLayout(width, false, u).narrow.split(" ").includes(word)) return width;
          }
          return 0;
        });
        expect(from.every((w, i) => i === 0 || w < from[i - 1])).toBe(true);
        expect(from[from.length - 1]).toBeGreaterThanOrEqual(Math.floor(mainMinWidth(u, false)));
      }
    }
  });

  test("a main area not laid out yet takes its wide layout", () => {
    expect(mainLayout(0, true, compact)).toEqual({ sheet: false, narrow: "" });
  });

  test("the smallest window without an editor is wide enough for the main area at every setting", () => {
    for (const text of Object.keys(fontSizeMultipliers) as FontSize[]) {
      for (const space of [1, spaciousMultiplier]) {
        const u = unitsOf(fontSizeMultipliers[text], space);
        expect(area(680, space)).toBeGreaterThanOrEqual(mainMinWidth(u));
      }
    }
  });

  test("table columns keep their spacing widths at the default text size and widen with a large one", () => {
    expect(columnWidths(compact)).toEqual({
      "--col-delay": "52px",
      "--col-status": "65px",
      "--col-duration": "65px",
      "--col-comp": "39px",
      "--col-state": "39px",
    });
    const large = columnWidths(unitsOf(1.3, 1));
    expect(Object.values(large).map(parseFloat)).toEqual([54.6, 70.2, 78, 44.2, 50.7]);
  });
});
