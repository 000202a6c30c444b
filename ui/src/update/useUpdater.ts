// Placeholder until the update flow is built; keeps the frame compiling.
export type UpdateStatus = { kind: "idle" } | { kind: "available"; version: string };

export function useUpdater(): { status: UpdateStatus; dismissBanner: () => void } {
  return { status: { kind: "idle" }, dismissBanner: () => {} };
}
