vi.mock("../shell/bridge", () => import("../test/fakeBridge"));
import { fireEvent, render, screen } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { Button, CutText, GameIcon, Label, Mono, Segmented, StatusDot, Tabs, Toggle, pathParts } from ".";
import { hasTextColour } from "./Label";
import { programVersion } from "../test/fixtures";

describe("Toggle", () => {
  function Controlled({ onChange }: { onChange: (v: boolean) => void }) {
    const [on, setOn] = useState(false);
    return (
      <Toggle
        checked={on}
        label="Compact mode"
        description="Tighter rows"
        onChange={(v) => {
          onChange(v);
          setOn(v);
        }}
      />
    );
  }

  test.each([
    ["the switch", () => screen.getByRole("switch")],
    ["the label text", () => screen.getByText("Compact mode")],
    ["the description", () => screen.getByText("Tighter rows")],
  ])("one click on %s toggles exactly once", (_case, target) => {
    const changes: boolean[] = [];
    render(<Controlled onChange={(v) => changes.push(v)} />);
    fireEvent.click(target());
    expect(changes).toEqual([true]);
    expect(screen.getByRole("switch").getAttribute("aria-checked")).toBe("true");
    expect(screen.getByRole("switch").getAttribute("aria-label")).toBe("Compact mode");
  });
});

test("Segmented reports the clicked option, the selected one too", () => {
  const picked: string[] = [];
  render(
    <Segmented
      value="medium"
      options={[{ id: "small", label: "S" }, { id: "medium", label: "M" }]}
      onChange={(id) => picked.push(id)}
    />,
  );
  fireEvent.click(screen.getByText("M"));
  fireEvent.click(screen.getByText("S"));
  expect(picked).toEqual(["medium", "small"]);
  expect(screen.getByText("M").getAttribute("aria-pressed")).toBe("true");
});

test("Tabs: one selected tab with the underline, a click picks another, a label shows in place of the id", () => {
  function Host() {
    const [tab, setTab] = useState<"games" | "companions">("games");
    return (
      <Tabs
        tabs={["games", "companions"] as const}
        selected={tab}
        onSelect={setTab}
        tabClassName="px-3"
        underlineInset="left-4 right-4"
        label={(id) => <b>{id.toUpperCase()}</b>}
      />
    );
  }
  render(<Host />);
  const underlined = () => screen.getAllByRole("tab").map((t) => t.querySelector("span.bg-stamp") !== null);
  expect(screen.getByRole("tablist").children.length).toBe(2);
  expect(screen.getByRole("tab", { selected: true }).textContent).toBe("GAMES");
  expect(underlined()).toEqual([true, false]);
  fireEvent.click(screen.getByRole("tab", { name: "COMPANIONS" }));
  expect(screen.getByRole("tab", { selected: true }).textContent).toBe("COMPANIONS");
  expect(screen.getByRole("tab", { selected: false }).className).toContain("text-fg-faint");
  expect(underlined()).toEqual([false, true]);
  expect(screen.getAllByRole("tab").every((t) => t.getAttribute("type") === "button")).toBe(true);
});

test.each([
  ["run", true, true],
  ["run", false, false],
  ["idle", true, false],
  ["err", true, false],
] as const)("StatusDot %s with pulse %s pulses: %s", (variant, pulse, pulses) => {
  render(<StatusDot variant={variant} pulse={pulse} />);
  const dot = screen.getByLabelText(`status: ${variant}`);
  expect(dot.classList.contains("pulse-run")).toBe(pulses);
});

test.each([
  [7, 2, "07"],
  [-5, 2, "-05"],
  [123, 2, "123"],
  [1.5, 2, "1.5"],
  [programVersion, 3, programVersion],
  [7, undefined, "7"],
])("Mono %s padded to %s shows %s", (value, pad, text) => {
  const { container } = render(<Mono pad={pad}>{value}</Mono>);
  expect(container.textContent).toBe(text);
});

test("Button passes its attributes and orders icon, text, icon", () => {
  const clicks: number[] = [];
  render(
    <>
      <Button aria-label="Launch" onClick={() => clicks.push(1)} disabled>
        Go
      </Button>
      <Button variant="primary" size="sm" onClick={() => clicks.push(2)} iconLeft={<i>L</i>} iconRight={<i>R</i>}>
        Save
      </Button>
    </>,
  );
  expect((screen.getByLabelText("Launch") as HTMLButtonElement).disabled).toBe(true);
  fireEvent.click(screen.getByText("Save"));
  expect(clicks).toEqual([2]);
  expect(screen.getByText("Save").closest("button")!.textContent).toBe("LSaveR");
  expect(screen.getByText("Save").closest("button")!.getAttribute("type")).toBe("button");
});

describe("Label colour", () => {
  test.each([
    ["text-stamp", true],
    ["text-[var(--status-err)]", true],
    ["hover:text-fg", true],
    ["text-12 text-left", false],
    ["text-[10px] mt-2", false],
    [undefined, false],
  ])("%s names a colour: %s", (classes, colour) => {
    expect(hasTextColour(classes)).toBe(colour);
  });

  test("a colour class replaces the muted colour", () => {
    render(
      <>
        <Label>Muted</Label>
        <Label muted={false}>Plain</Label>
        <Label className="text-stamp" as="h2">
          Own
        </Label>
      </>,
    );
    expect(screen.getByText("Muted").className).toContain("text-fg-mute");
    expect(screen.getByText("Plain").className).toContain("text-fg");
    const own = screen.getByText("Own");
    expect(own.tagName).toBe("H2");
    expect(own.className).not.toContain("text-fg-mute");
  });
});

describe("GameIcon", () => {
  test.each([
    ["an absolute PNG path", "/home/u/.local/share/tovrin/icons/abc.png", "image"],
    ["a Windows path", "C:\\Games\\sim.exe", "image"],
    ["a bare .ico file name", "wheel.ico", "image"],
    ["an emoji", "🏁", "text"],
    ["two letters", "AB", "text"],
    ["an emoji with a variation selector", "🏎️", "placeholder"],
    ["an empty text", "", "placeholder"],
    ["no icon", undefined, "placeholder"],
  ])("%s", (_case, icon, kind) => {
    const { container } = render(<GameIcon icon={icon} size={20} className="extra" />);
    const el = container.firstElementChild as HTMLElement;
    expect(el.classList.contains("extra")).toBe(true);
    if (kind === "image") {
      expect(el.tagName).toBe("IMG");
      expect(el.getAttribute("src")).toBe("asset://localhost/" + encodeURIComponent(icon!));
      expect(el.getAttribute("alt")).toBe("");
      expect(el.style.width).toBe("20px");
    } else if (kind === "text") {
      expect(el.textContent).toBe(icon);
      expect(el.style.fontSize).toBe("16px");
    } else {
      expect(el.textContent).toBe("?");
      expect(el.style.width).toBe("20px");
      expect(el.style.fontSize).toBe("10px");
    }
  });

  test("an image that cannot load is hidden", () => {
    const { container } = render(<GameIcon icon="/missing.png" />);
    const img = container.querySelector("img")!;
    fireEvent.error(img);
    expect(img.style.display).toBe("none");
  });
});

describe("CutText", () => {
  // jsdom lays out nothing: the width each part would take and the width it has.
  function laidOut(element: Element, needed: number, given: number) {
    Object.defineProperty(element, "scrollWidth", { configurable: true, value: needed });
    Object.defineProperty(element, "clientWidth", { configurable: true, value: given });
  }

  test.each([
    ["a cut name shows whole on hover", false, "Assetto Corsa Competizione — Intercontinental GT Pack", 120, true],
    ["a name that fits has no tooltip of its own", false, "ACC", 30, false],
    ["a path cut in its folders shows whole on hover", true, "/home/p/.local/share/Steam/steamapps/compatdata/805550/pfx/drive_c/SimHub/SimHubWPF.exe", 120, true],
    ["a path that fits has no tooltip", true, "/opt/simhub/SimHubWPF.exe", 400, false],
  ])("%s", (_case, path, text, width, tooltip) => {
    const { container } = render(
      <div title="the row's own">
        <CutText text={text} path={path} />
      </div>,
    );
    const cut = container.firstElementChild!.firstElementChild as HTMLElement;
    for (const part of [cut, ...cut.children]) laidOut(part, part.textContent!.length * 7, Math.min(width, part.textContent!.length * 7));
    fireEvent.mouseOver(cut.lastElementChild ?? cut);
    expect(cut.getAttribute("title")).toBe(tooltip ? text : null);
    expect(cut.textContent).toBe(text);
  });

  test("a path is cut between its folders and its file name", () => {
    expect(pathParts("C:\\Games\\Kunos\\AC2-Win64-Shipping.exe")).toEqual(["C:\\Games\\Kunos\\", "AC2-Win64-Shipping.exe"]);
    expect(pathParts("/usr/games/supertuxkart")).toEqual(["/usr/games/", "supertuxkart"]);
    expect(pathParts("game.exe")).toEqual(["", "game.exe"]);
  });
});
