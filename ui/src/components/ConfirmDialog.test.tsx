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

test("shows the question with Cancel and the action, the focus inside it, Tab going round its buttons", () => {
  const { dialog, done } = openDialog();
  expect(dialog.getAttribute("aria-modal")).toBe("true");
  expect(screen.getByText('Remove "Le Mans Ultimate"?').id).toBe(dialog.getAttribute("aria-labelledby"));
  expect(document.activeElement).toBe(dialog);
  const [cancel, remove] = [screen.getByText("Cancel"), screen.getByText("Remove")];
  fireEvent.keyDown(document, { key: "Tab" });
  expect(document.activeElement).toBe(cancel);
  remove.focus();
  fireEvent.keyDown(document, { key: "Tab" });
  expect(document.activeElement).toBe(cancel);
  fireEvent.keyDown(document, { key: "Tab", shiftKey: true });
  expect(document.activeElement).toBe(remove);
  done();
});

test.each([
  ["Escape", "onCancel"],
  ["Enter", "onConfirm"],
] as const)("%s answers %s wherever the focus is, reaches nothing beneath, and the focus goes back to the opener", (key, answer) => {
  const opened = openDialog();
  // Enter on Cancel still confirms: the key is the dialog's, not the button's.
  screen.getByText("Cancel").focus();
  fireEvent.keyDown(document.activeElement!, { key });
  expect(opened[answer]).toHaveBeenCalledTimes(1);
  expect(opened[answer === "onCancel" ? "onConfirm" : "onCancel"]).not.toHaveBeenCalled();
  expect(opened.onPageKey).not.toHaveBeenCalled();
  expect(screen.queryByRole("alertdialog")).toBeNull();
  expect(document.activeElement).toBe(opened.opener);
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
