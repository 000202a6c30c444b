import type { Plugin } from "vite";

/** Puts the bundled packages' licence comments at the top of the script (see licence-comments.mjs). */
export function licenceComments(): Plugin;
