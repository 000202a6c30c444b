import { act } from "@testing-library/preact";

// The fake bridge answers through promises and the stores chain more work on
// them; a zero-delay timer runs only after all of that has settled, and inside
// act preact renders what it changed before a test looks.
export const flush = (): Promise<void> => act(() => new Promise<void>((r) => setTimeout(r, 0)));
