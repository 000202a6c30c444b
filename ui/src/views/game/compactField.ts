// The form-field padding (6 px above and below) leaves no room for the text
// in a field 5 steps high: these keep only the side padding.
export const compactField = { paddingTop: 0, paddingBottom: 0 };
