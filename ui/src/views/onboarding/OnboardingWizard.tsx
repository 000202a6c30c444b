// Placeholder until the view is built; keeps the frame compiling.
export interface OnboardingWizardProps {
  onComplete: () => void;
}

export function OnboardingWizard(_props: OnboardingWizardProps) {
  return null;
}
