import { formatDuration, lastPathComponent, nameFromExePath, padDigits } from "./format";
import { joinClasses } from "./classes";
import { programVersion } from "../test/fixtures";

test.each([
  [3900, "1h 5m"],
  [7200, "2h"],
  [3600, "1h"],
  [3660, "1h 1m"],
  [3661, "1h 1m"],
  [3599, "59m"],
  [300, "5m"],
  [60, "1m"],
  [59.9, "59s"],
  [0, "0s"],
  [-5, "0s"],
  [90061, "25h 1m"],
])("formatDuration(%s) is %s", (seconds, text) => {
  expect(formatDuration(seconds)).toBe(text);
});

test.each([
  [7, 2, "07"],
  [-5, 2, "-05"],
  [123, 2, "123"],
  ["7", 3, "007"],
  [1.5, 2, "1.5"],
  [programVersion, 2, programVersion],
  ["-", 2, "-"],
  [7, 0, "7"],
  [7, undefined, "7"],
])("padDigits(%s, %s) is %s", (value, pad, text) => {
  expect(padDigits(value, pad)).toBe(text);
});

test("joinClasses leaves out empty and false parts", () => {
  expect(joinClasses("a", false, "", null, undefined, "b")).toBe("a b");
  expect(joinClasses()).toBe("");
});

test.each([
  ["C:\\Games\\Sim\\sim.exe", "sim.exe"],
  ["/opt/tools/dash", "dash"],
  ["bare.exe", "bare.exe"],
  ["/trailing/", ""],
])("lastPathComponent(%s)", (path, last) => {
  expect(lastPathComponent(path)).toBe(last);
});

test.each([
  ["C:\\Tools\\SimHubWPF.EXE", "SimHubWPF.EXE", "SimHubWPF"],
  ["/opt/crew/CrewChiefV4.exe", "CrewChiefV4.exe", "CrewChiefV4"],
  ["/usr/bin/obs", "obs", "obs"],
  ["D:/games/mixed\\path/app.Exe", "app.Exe", "app"],
  ["/opt/dir/", "", ""],
  ["name.exe.bak", "name.exe.bak", "name.exe.bak"],
])("file name of %j", (path, file, name) => {
  expect(lastPathComponent(path)).toBe(file);
  expect(nameFromExePath(path)).toBe(name);
});
