// Placeholder until the view is built; keeps the frame compiling.
export interface CompanionTableProps {

}

export function CompanionTable(_props: CompanionTableProps) {
  return null;
}
