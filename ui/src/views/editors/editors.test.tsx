import { act, fireEvent, render, screen, within } from "@testing-library/preact";
import { unmount } from "../../test/unmount";
import { fakeBridge } from "../../test/fakeBridge";
import { mainStore } from "../../stores/mainStore";
import { makeCompanion, makeGame } from "../../test/fixtures";
import { CompanionEditor, newCompanionOf } from "./CompanionEditor";
import { GameEditor, missingProgramText } from "./GameEditor";
import { typingRestMs } from "./useProgramMissing";
import { flush } from "../../test/flush";

vi.mock("../../shell/bridge", () => import("../../test/fakeBridge"));

const input = (placeholder: string) => screen.getByPlaceholderText(placeholder) as HTMLInputElement;
const type = (placeholder: string, value: string) => fireEvent.input(input(placeholder), { target: { value } });
const saveButton = () => screen.getByRole("button", { name: /^Sav/ }) as HTMLButtonElement;

beforeEach(() => {
  fakeBridge.reset();
  mainStore.setState({ games: [makeGame(1)], companions: [makeCompanion(4)], selectedGameId: 1, selectedCompanionId: null, gameCompanions: {}, statuses: {} });
  fakeBridge.on("add_game", ({ game: g }: Record<string, unknown>) => ({ ...makeGame(2), ...(g as object) }));
  fakeBridge.on("update_game", ({ game: g }: Record<string, unknown>) => g);
  fakeBridge.on("add_companion", ({ companion: c }: Record<string, unknown>) => ({ ...makeCompanion(5), ...(c as object) }));
  fakeBridge.on("update_companion", ({ companion: c }: Record<string, unknown>) => c);
});
afterEach(() => {
  unmount();
  vi.restoreAllMocks();
});

describe("game editor", () => {
  test("a new game sends exactly five keys, trimmed, with a null path when blank", async () => {
    const onClose = vi.fn();
    render(<GameEditor onClose={onClose} />);
    expect(screen.getByText("New game")).toBeTruthy();
    expect(document.activeElement).toBe(input("iRacing"));
    expect(screen.queryByText("Remove")).toBeNull();
    expect(saveButton().disabled).toBe(true);
    // The name the monitor matches, and the command that prints it whole (the kernel's own is cut to 15 characters).
    expect(screen.getByTestId("process-name-help").textContent).toContain("“ps -eww -o args” in a terminal lists its path");
    type("iRacing", "  Le Mans  ");
    expect(saveButton().disabled).toBe(true);
    type("AMS2AVX.exe", "   ");
    expect(saveButton().disabled).toBe(true);
    type("AMS2AVX.exe", " LMU.exe ");
    type("~/.local/share/Steam/steamapps/common/…", "   ");
    fireEvent.click(screen.getByText("🏆"));
    fireEvent.click(screen.getByLabelText("Set color to #22C55E"));
    fireEvent.click(saveButton());
    await flush();
    expect(fakeBridge.callsOf("add_game")).toEqual([
      { game: { name: "Le Mans", exe_name: "LMU.exe", exe_path: null, icon: "🏆", color: "#22C55E" } },
    ]);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(mainStore.getState().games.map((g) => g.name)).toEqual(["Game 1", "Le Mans"]);
  });

  test("editing sends the whole record back with the five fields replaced", async () => {
    const stored = makeGame(1, { exe_path: "C:\\Games\\g1.exe", detect_method: "process", poll_interval: 7, auto_launch: false, quick_launch: true, sort_order: 3 });
    render(<GameEditor game={stored} onClose={() => {}} />);
    expect(screen.getByText("Edit game")).toBeTruthy();
    expect(screen.getByText("game1.exe")).toBeTruthy();
    // "#e63946" is none of the swatches: none is marked.
    expect(screen.getAllByRole("button", { pressed: true }).map((b) => b.textContent)).toEqual(["🏁"]);
    type("iRacing", "Renamed ");
    fireEvent.click(saveButton());
    await flush();
    expect(fakeBridge.callsOf("update_game")).toEqual([{ game: { ...stored, name: "Renamed" } }]);
  });

  test("browse fills an empty process name with the file name and extension, then the icon", async () => {
    fakeBridge.on("plugin:dialog|open", "C:\\Games\\LMU\\Le Mans Ultimate.exe");
    fakeBridge.on("extract_icon", "/icons/lmu.png");
    render(<GameEditor onClose={() => {}} />);
    fireEvent.click(screen.getByText("Browse"));
    await flush();
    expect(input("AMS2AVX.exe").value).toBe("Le Mans Ultimate.exe");
    expect(input("~/.local/share/Steam/steamapps/common/…").value).toBe("C:\\Games\\LMU\\Le Mans Ultimate.exe");
    // No emoji is marked; only the default colour's swatch is.
    expect(screen.getAllByRole("button", { pressed: true }).map((b) => b.getAttribute("aria-label"))).toEqual([
      "Set color to #F97316",
    ]);
    expect(document.querySelector("img")?.getAttribute("src")).toBe("asset://localhost/" + encodeURIComponent("/icons/lmu.png"));
  });

  test("browse keeps a typed process name; a cancelled dialog and a failed icon change nothing else", async () => {
    render(<GameEditor onClose={() => {}} />);
    type("AMS2AVX.exe", "typed.exe");
    fireEvent.click(screen.getByText("Browse"));
    await flush();
    expect(input("~/.local/share/Steam/steamapps/common/…").value).toBe("");
    fakeBridge.on("plugin:dialog|open", "/games/other.exe");
    fakeBridge.fail("extract_icon", "unreadable");
    fireEvent.click(screen.getByText("Browse"));
    await flush();
    expect(input("AMS2AVX.exe").value).toBe("typed.exe");
    expect(input("~/.local/share/Steam/steamapps/common/…").value).toBe("/games/other.exe");
    expect(screen.getByRole("button", { pressed: false, name: "🏁" })).toBeTruthy();
  });

  test("a failed save keeps the panel and the input; Save is disabled while saving", async () => {
    const onClose = vi.fn();
    const answer = fakeBridge.defer("update_game");
    render(<GameEditor game={makeGame(1)} onClose={onClose} />);
    type("iRacing", "Changed");
    fireEvent.click(saveButton());
    await flush();
    expect(saveButton().textContent).toBe("Saving");
    expect(saveButton().disabled).toBe(true);
    answer.reject("Updated game not found");
    await flush();
    expect(onClose).not.toHaveBeenCalled();
    expect(saveButton().textContent).toBe("Save");
    expect(input("iRacing").value).toBe("Changed");
  });

  test("remove asks with the opened name in the page's own dialog; cancel changes nothing, Remove deletes and closes", async () => {
    const onClose = vi.fn();
    fakeBridge.on("delete_game", null);
    const confirm = vi.spyOn(window, "confirm");
    render(<GameEditor game={makeGame(1)} onClose={onClose} />);
    type("iRacing", "Something else");
    fireEvent.click(screen.getByText("Remove"));
    const dialog = screen.getByRole("alertdialog");
    expect(dialog.querySelector("p")?.textContent).toBe('Remove "Game 1" and all its companion settings? Its play history is deleted with it.');
    fireEvent.click(within(dialog).getByText("Cancel"));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(fakeBridge.callsOf("delete_game")).toEqual([]);
    expect(input("iRacing").value).toBe("Something else");
    fireEvent.click(screen.getByText("Remove"));
    fireEvent.click(within(screen.getByRole("alertdialog")).getByText("Remove"));
    await flush();
    expect(fakeBridge.callsOf("delete_game")).toEqual([{ id: 1 }]);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(confirm).not.toHaveBeenCalled();
  });

  const missingLine = () => screen.queryByTestId("program-missing");

  test.each([
    ["a stored path with no file", makeGame(1, { exe_path: " /games/gone.exe " }), false, [{ exePath: "/games/gone.exe" }], true],
    ["a stored path with its file", makeGame(1, { exe_path: "/games/here.exe" }), true, [{ exePath: "/games/here.exe" }], false],
    ["a stored game without a path", makeGame(1, { exe_path: null }), false, [], false],
    ["a blank stored path", makeGame(1, { exe_path: "  " }), false, [], false],
    ["a new game", undefined, false, [], false],
    ["a failed question", makeGame(1, { exe_path: "/games/gone.exe" }), "poisoned", [{ exePath: "/games/gone.exe" }], false],
  ])("%s: the path's line", async (_case, game, exists, asked, shown) => {
    if (exists === "poisoned") fakeBridge.fail("program_exists", "poisoned lock: another task failed inside");
    else fakeBridge.on("program_exists", exists);
    render(<GameEditor game={game} onClose={() => {}} />);
    await flush();
    expect(fakeBridge.callsOf("program_exists")).toEqual(asked);
    expect(missingLine()?.textContent ?? null).toBe(
      shown ? "No file at this path any more. Browse to where the game is now, or clear the path." : null,
    );
    if (shown) expect(missingLine()?.className).toContain("text-status-err");
  });

  test("a changed path is asked about once typing rests, and at once after Browse", async () => {
    const present = new Set(["/games/moved/lmu.exe"]);
    fakeBridge.on("program_exists", ({ exePath }: Record<string, unknown>) => present.has(String(exePath)));
    render(<GameEditor game={makeGame(1, { exe_path: "/games/lmu.exe" })} onClose={() => {}} />);
    await flush();
    expect(missingLine()).not.toBeNull();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      const path = "~/.local/share/Steam/steamapps/common/…";
      for (const typed of ["/games/o", "/games/ot", "/games/other.exe"]) type(path, typed);
      // A claim about the path before is not one about the path now.
      expect(missingLine()).toBeNull();
      await act(async () => {
        await vi.advanceTimersByTimeAsync(typingRestMs);
      });
      expect(fakeBridge.callsOf("program_exists").map((c) => c.exePath)).toEqual(["/games/lmu.exe", "/games/other.exe"]);
      expect(missingLine()?.textContent).toBe(missingProgramText(false));
    } finally {
      vi.useRealTimers();
    }
    fakeBridge.on("plugin:dialog|open", "/games/moved/lmu.exe");
    fireEvent.click(screen.getByText("Browse"));
    await flush();
    expect(fakeBridge.callsOf("program_exists").at(-1)).toEqual({ exePath: "/games/moved/lmu.exe" });
    expect(missingLine()).toBeNull();
  });

  test("another record resets the fields; Escape and Back close; Enter does nothing", () => {
    const onClose = vi.fn();
    const { rerender } = render(<GameEditor game={makeGame(1)} onClose={onClose} />);
    type("iRacing", "unsaved");
    fireEvent.keyDown(input("iRacing"), { key: "Enter" });
    rerender(<GameEditor game={makeGame(2)} onClose={onClose} />);
    expect(input("iRacing").value).toBe("Game 2");
    expect(fakeBridge.calls.filter((c) => !c.name.startsWith("plugin:"))).toEqual([]);
    fireEvent.keyDown(input("iRacing"), { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe("companion editor", () => {
  test.each([
    [{ name: " Crew ", path: " /opt/cc ", icon: "", args: " ", workingDir: "" }, { name: "Crew", exe_path: "/opt/cc" }],
    [
      { name: "Crew", path: "/opt/cc", icon: "📻", args: " --min ", workingDir: " /tmp " },
      { name: "Crew", exe_path: "/opt/cc", icon: "📻", args: "--min", working_dir: "/tmp" },
    ],
  ])("a new companion sends only what is not empty", (form, sent) => {
    expect(newCompanionOf(form)).toEqual(sent);
  });

  test("a new companion: default icon, browse names it without .exe in any case", async () => {
    fakeBridge.on("plugin:dialog|open", "C:\\Tools\\SimHubWPF.EXE");
    fakeBridge.on("extract_icon", null);
    const onClose = vi.fn();
    render(<CompanionEditor onClose={onClose} />);
    expect(screen.getByText("New companion")).toBeTruthy();
    expect(input("📻").value).toBe("🔧");
    fireEvent.click(screen.getByText("Browse"));
    await flush();
    expect(input("Crew Chief").value).toBe("SimHubWPF");
    expect(input("📻").value).toBe("🔧");
    fireEvent.click(saveButton());
    await flush();
    expect(fakeBridge.callsOf("add_companion")).toEqual([
      { companion: { name: "SimHubWPF", exe_path: "C:\\Tools\\SimHubWPF.EXE", icon: "🔧" } },
    ]);
    expect(onClose).toHaveBeenCalled();
  });

  test("editing sends trimmed texts and the icon as typed, an empty icon included", async () => {
    const stored = makeCompanion(4, { args: "--a", working_dir: "/w" });
    render(<CompanionEditor companion={stored} onClose={() => {}} />);
    expect(screen.getByText("Edit companion")).toBeTruthy();
    expect(screen.getByText(stored.exe_path)).toBeTruthy();
    expect(input("📻").maxLength).toBe(4);
    type("📻", "");
    type("--minimized --no-update", "  --b ");
    fireEvent.click(saveButton());
    await flush();
    expect(fakeBridge.callsOf("update_companion")).toEqual([{ companion: { ...stored, icon: "", args: "--b" } }]);
  });

  test("remove asks with the companion's name; the dialog's Remove deletes", async () => {
    fakeBridge.on("delete_companion", null);
    const onClose = vi.fn();
    render(<CompanionEditor companion={makeCompanion(4)} onClose={onClose} />);
    fireEvent.click(screen.getByText("Remove"));
    expect(screen.getByRole("alertdialog").textContent).toContain(
      `Remove "Companion 4"? It will be removed from every game it's assigned to.`,
    );
    fireEvent.click(within(screen.getByRole("alertdialog")).getByText("Remove"));
    await flush();
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(fakeBridge.callsOf("delete_companion")).toEqual([{ id: 4 }]);
    expect(onClose).toHaveBeenCalled();
    expect(mainStore.getState().companions).toEqual([]);
  });
});

describe("keyboard focus", () => {
  function Host({ open, other = false, children }: { open: boolean; other?: boolean; children: preact.ComponentChildren }) {
    return (
      <div>
        <button type="button">Opener</button>
        {other && <button type="button">Elsewhere</button>}
        {open && children}
      </div>
    );
  }
  const editors: [string, () => preact.JSX.Element, string][] = [
    ["a new game", () => <GameEditor onClose={() => {}} />, "iRacing"],
    ["a stored game", () => <GameEditor game={makeGame(1)} onClose={() => {}} />, "iRacing"],
    ["a new companion", () => <CompanionEditor onClose={() => {}} />, "Crew Chief"],
    ["a stored companion", () => <CompanionEditor companion={makeCompanion(4)} onClose={() => {}} />, "Crew Chief"],
  ];

  test.each(editors)("the editor of %s opens with the cursor in its name and closes giving the focus back", (_name, editor, name) => {
    const { rerender } = render(<Host open={false}>{editor()}</Host>);
    const opener = screen.getByText("Opener");
    opener.focus();
    rerender(<Host open>{editor()}</Host>);
    expect(document.activeElement).toBe(input(name));
    // Closed from inside the panel (Back, Escape, Save): the focus returns to the opener.
    rerender(<Host open={false}>{editor()}</Host>);
    expect(document.activeElement).toBe(opener);
  });

  test("closing leaves the focus where it went meanwhile", () => {
    const editor = <GameEditor game={makeGame(1)} onClose={() => {}} />;
    const { rerender } = render(<Host open={false} other>{editor}</Host>);
    screen.getByText("Opener").focus();
    rerender(<Host open other>{editor}</Host>);
    const elsewhere = screen.getByText("Elsewhere");
    elsewhere.focus();
    rerender(<Host open={false} other>{editor}</Host>);
    expect(document.activeElement).toBe(elsewhere);
  });
});
