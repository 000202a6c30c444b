import type { Plugin } from "vite";

/** Writes the notices of the packages bundled into the page (see third-party-notices.mjs). */
export function thirdPartyNotices(options?: { fileName?: string }): Plugin;
