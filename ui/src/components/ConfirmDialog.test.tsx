import { fireEvent, render, screen } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { unmount } from "../test/unmount";
import { ConfirmDialog } from "./ConfirmDialog";

afterEach(unmount);

/** An opener, a control outside, and the dialog it opens; `onPageKey` hears the keys that reach the page. */
function Host({ onConfirm, onCancel }: { onConfirm: () => void; onCancel: () => void }) {
  const [open, setOpen] = useState(false);
  const close = (answer: () => void) => () => {
    setOpen(false);
    answer();
  };
  return (
    <div>
      <button type="button" onClick={() => setOpen(true)}>
        Opener
      </button>
      <button type="button">Outside</button>
      <ConfirmDialog
        text={open ? 'Remove "Le Mans Ultimate"?' : null}
        confirmLabel="Remove"
        onConfirm={close(onConfirm)}
        onCancel={close(onCancel)}
      />
    </div>
  );
}

function openDialog() {
  const onConfirm = vi.fn();
  const onCancel = vi.fn();
  const onPageKey = vi.fn();
  window.addEventListener("keydown", onPageKey);
  render(<Host onConfirm={onConfirm} onCancel={onCancel} />);
  const opener = screen.getByText("Opener");
  opener.focus();
  fireEvent.click(opener);
  const dialog = screen.getByRole("alertdialog");
  return { onConfirm, onCancel, onPageKey, opener, dialog, done: () => window.removeEventListener("keydown", onPageKey) };
}

test("shows the question and opens on Cancel, Tab going round its buttons inside it", () => {
  const { dialog, done } = openDialog();
  expect(dialog.getAttribute("aria-modal")).toBe("true");
  expect(screen.getByText('Remove "Le Mans Ultimate"?').id).toBe(dialog.getAttribute("aria-labelledby"));
  const [cancel, remove] = [screen.getByText("Cancel"), screen.getByText("Remove")];
  // A destructive question: a key pressed out of habit lands on the harmless answer.
  expect(document.activeElement).toBe(cancel);
  remove.focus();
  fireEvent.keyDown(document, { key: "Tab" });
  expect(document.activeElement).toBe(cancel);
  fireEvent.keyDown(document, { key: "Tab", shiftKey: true });
  expect(document.activeElement).toBe(remove);
  done();
});

test("Escape cancels wherever the focus is, reaches nothing beneath, and the focus goes back to the opener", () => {
  const opened = openDialog();
  screen.getByText("Remove").focus();
  fireEvent.keyDown(document.activeElement!, { key: "Escape" });
  expect(opened.onCancel).toHaveBeenCalledTimes(1);
  expect(opened.onConfirm).not.toHaveBeenCalled();
  expect(opened.onPageKey).not.toHaveBeenCalled();
  expect(screen.queryByRole("alertdialog")).toBeNull();
  expect(document.activeElement).toBe(opened.opener);
  opened.done();
});

// The browser turns Enter and Space on a button into a click of that button;
// the dialog must leave them to it rather than answer for the player.
test.each([
  ["Enter", "Cancel"],
  ["Enter", "Remove"],
  [" ", "Cancel"],
  [" ", "Remove"],
])("%j on %s is left to the button that has the focus", (key, button) => {
  const opened = openDialog();
  screen.getByText(button).focus();
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  document.activeElement!.dispatchEvent(event);
  expect(event.defaultPrevented).toBe(false);
  expect(opened.onConfirm).not.toHaveBeenCalled();
  expect(opened.onCancel).not.toHaveBeenCalled();
  expect(screen.getByRole("alertdialog")).toBeTruthy();
  opened.done();
});

test("the buttons answer, and a click beside the dialog cancels", () => {
  let opened = openDialog();
  fireEvent.click(screen.getByText("Remove"));
  expect(opened.onConfirm).toHaveBeenCalledTimes(1);
  expect(document.activeElement).toBe(opened.opener);
  opened.done();
  unmount();

  opened = openDialog();
  fireEvent.click(opened.dialog);
  expect(screen.getByRole("alertdialog")).toBeTruthy();
  fireEvent.click(opened.dialog.parentElement!);
  expect(opened.onCancel).toHaveBeenCalledTimes(1);
  expect(screen.queryByRole("alertdialog")).toBeNull();
  opened.done();
});
