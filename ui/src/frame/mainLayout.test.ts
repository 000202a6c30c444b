import { fontSizeMultipliers, spaciousMultiplier, type FontSize } from "../hooks/useAppearance";
import { columnWidths, mainLayout, mainMinWidth, unitsOf } from "./mainLayout";

// The area beside the sidebar (72 steps) in the default and the smallest window.
const area = (windowWidth: number, spaceMult: number) => windowWidth - 72 * 3.25 * spaceMult;
const compact = unitsOf(1, 1);

describe("the main area's layout", () => {
  test.each([
    // window, editor, text, density, settings screen: sheet, narrow parts
    [840, false, 1, 1, false, false, ""],
    // Beside the editor in the default window: the parts narrow as they always have there.
    [840, true, 1, 1, false, false, "header sessions stats settings"],
    // The smallest window: a game stays beside the editor; the settings' rows need more, so
    // the editor covers them, and the main area keeps its width.
    [680, true, 1, 1, false, false, "header header-figures tabs table sessions stats stats-column chart settings"],
    [680, true, 1, 1, true, true, "header stats settings"],
    [680, false, 1, 1, false, false, "header stats settings"],
    // The largest settings: covered in both windows; alone in the smallest window every part is narrow.
    [840, true, 1.3, spaciousMultiplier, false, true, "header stats settings"],
    [680, false, 1.3, spaciousMultiplier, false, false, "header header-figures table sessions stats settings"],
  ])(
    "%i px, editor %s, text %s, density %s, settings %s: sheet %s, narrow %j",
    (width, editor, text, space, settings, sheet, narrow) => {
      expect(mainLayout(area(width, space), editor, unitsOf(text, space), settings)).toEqual({ sheet, narrow });
    },
  );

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
