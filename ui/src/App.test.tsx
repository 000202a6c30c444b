import { render } from "@testing-library/preact";
import { App } from "./App";

test("root renders", () => {
  const { container } = render(<App />);
  expect(container.textContent).toContain("Tovrin");
});
