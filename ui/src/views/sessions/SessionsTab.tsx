// Placeholder until the view is built; keeps the frame compiling.
export interface SessionsTabProps {

}

export function SessionsTab(_props: SessionsTabProps) {
  return null;
}
