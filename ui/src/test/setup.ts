import { unmount } from "./unmount";

// Replaces the testing library's own clean-up (switched off in the config).
afterEach(unmount);
