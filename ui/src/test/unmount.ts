import { act, cleanup } from "@testing-library/preact";

// Unmounting outside act leaves preact's effect cleanups to a frame timer,
// which may fire after the file's DOM is torn down; inside act they run now.
export function unmount(): void {
  act(() => {
    cleanup();
  });
}
