import { useEffect, useRef, useState } from "preact/hooks";
import { errorText } from "../../api";
import { ArrowRight, Button, Check, Label, joinClasses } from "../../components";
import { useKeptScroll } from "../../hooks/useKeptScroll";
import { padDigits } from "../../lib/format";
import { keep, keptValue } from "../../shell/keptState";
import { mainStore } from "../../stores/mainStore";
import {
  applySetup,
  canAdvance,
  emptyMemo,
  stepNumber,
  syncMapping,
  type Mapping,
  type StepId,
  type WizardCompanion,
  type WizardGame,
} from "./model";
import { MappingStep, PickStep, companionsStep, gamesStep } from "./steps";

export interface OnboardingWizardProps {
  onComplete: () => void;
}

const steps = [
  { number: 1, label: "Games" },
  { number: 2, label: "Companions" },
  { number: 3, label: "Wire" },
];

export function StepIndicator({ active }: { active: number }) {
  return (
    <ol class="flex items-center gap-3" aria-label="Setup steps">
      {steps.map((s, index) => {
        const current = s.number === active;
        const done = s.number < active;
        return (
          <li key={s.number} class="flex items-center gap-3" aria-current={current ? "step" : undefined}>
            <span class="flex items-center gap-2">
              <span
                class={joinClasses(
                  "w-5 h-5 inline-flex items-center justify-center rounded-tight font-mono text-10 font-medium transition-colors duration-120",
                  current && "bg-stamp text-stamp-on",
                  done && "bg-[#fd79332e] text-stamp",
                  !current && !done && "border border-rule-strong text-fg-faint",
                )}
              >
                {done ? <Check size={11} strokeWidth={2.5} /> : padDigits(s.number, 2)}
              </span>
              <span
                class={joinClasses(
                  "text-10 tracking-[0.08em] uppercase font-medium",
                  current ? "text-fg" : "text-fg-faint",
                )}
              >
                {s.label}
              </span>
            </span>
            {index < steps.length - 1 && <span aria-hidden="true" class="w-3 h-px bg-rule" />}
          </li>
        );
      })}
    </ol>
  );
}

export function WizardHeader({ step }: { step: StepId }) {
  return (
    <header class="h-12 shrink-0 px-6 flex items-center justify-between gap-4 border-b border-rule">
      <span class="flex items-baseline gap-1.5">
        <span class="text-11 tracking-[0.08em] uppercase font-medium text-fg">TOVRIN</span>
        <span class="text-10 tracking-[0.08em] uppercase text-fg-faint">Setup</span>
      </span>
      <StepIndicator active={stepNumber[step]} />
    </header>
  );
}

export interface WizardFooterProps {
  step: StepId;
  canAdvance: boolean;
  onBack: () => void;
  onNext: () => void;
}

export function WizardFooter({ step, canAdvance: enabled, onBack, onNext }: WizardFooterProps) {
  const label = step === "mapping" ? "Finish" : step === "applying" ? "Applying" : "Next";
  const icon =
    step === "mapping" ? <Check size={11} strokeWidth={2.5} /> : <ArrowRight size={11} strokeWidth={2} />;
  return (
    <footer class="h-12 shrink-0 px-6 flex items-center justify-between border-t border-rule bg-bg-rail">
      <div class="flex items-center gap-3">
        <Label level="micro">Step</Label>
        <span class="font-mono text-11 text-fg">{`${padDigits(stepNumber[step], 2)} / 03`}</span>
      </div>
      <div class="flex items-center gap-2">
        {(step === "companions" || step === "mapping") && (
          <Button variant="ghost" size="md" onClick={onBack}>
            Back
          </Button>
        )}
        <Button variant="primary" size="md" disabled={!enabled} onClick={onNext} iconRight={icon}>
          {label}
        </Button>
      </div>
    </footer>
  );
}

interface KeptWizard {
  step: Exclude<StepId, "applying">;
  games: WizardGame[];
  companions: WizardCompanion[];
  mapping: [string, string[]][];
}

const isKeptWizard = (value: unknown): value is KeptWizard => {
  if (typeof value !== "object" || value === null) return false;
  const v = value as Partial<KeptWizard>;
  return (
    (v.step === "games" || v.step === "companions" || v.step === "mapping") &&
    Array.isArray(v.games) &&
    Array.isArray(v.companions) &&
    Array.isArray(v.mapping)
  );
};

/** First-run setup: pick games and companions, wire them, then store it all at Finish. */
export function OnboardingWizard({ onComplete }: OnboardingWizardProps) {
  // Where the player was, when the page's document is new (its process ended).
  const [keptWizard] = useState(() => keptValue("wizard", isKeptWizard));
  const [step, setStep] = useState<StepId>(() => keptWizard?.step ?? "games");
  const body = useKeptScroll<HTMLElement>("wizard", step);
  const [games, setGames] = useState<WizardGame[]>(() => keptWizard?.games ?? []);
  const [companions, setCompanions] = useState<WizardCompanion[]>(() => keptWizard?.companions ?? []);
  const [mapping, setMapping] = useState<Mapping>(() => new Map(keptWizard?.mapping ?? []));
  useEffect(() => {
    // A Finish under way is shown again as its step, to be pressed again.
    const kept: KeptWizard = { step: step === "applying" ? "mapping" : step, games, companions, mapping: [...mapping] };
    keep("wizard", kept);
  }, [step, games, companions, mapping]);
  const [error, setError] = useState<string | null>(null);
  // What earlier Finish attempts stored, so a retry does not store it twice.
  const memo = useRef(emptyMemo());

  useEffect(() => {
    if (step === "mapping") setMapping((current) => syncMapping(current, games, companions));
  }, [step, games, companions]);

  const finish = async () => {
    setError(null);
    setStep("applying");
    try {
      await applySetup(games, companions, mapping, memo.current, () => mainStore.getState().loadGames());
    } catch (e) {
      console.error("Onboarding apply failed", e);
      setError(errorText(e));
      setStep("mapping");
      return;
    }
    // Done: a later page starts no wizard from here.
    keep("wizard", null);
    onComplete();
  };

  const next = () => {
    if (!canAdvance(step, games, companions, mapping)) return;
    if (step === "games") setStep("companions");
    else if (step === "companions") {
      setMapping((current) => syncMapping(current, games, companions));
      setStep("mapping");
    } else if (step === "mapping") void finish();
  };
  const back = () => {
    if (step === "companions") setStep("games");
    else if (step === "mapping") setStep("companions");
  };

  const selectedGames = games.filter((g) => g.selected);
  const selectedCompanions = companions.filter((c) => c.selected);

  return (
    <div class="h-screen flex flex-col bg-bg text-fg">
      <WizardHeader step={step} />
      <main ref={body} class="flex-1 min-h-0 overflow-y-auto">
        {step === "games" && <PickStep key="games" kind={gamesStep} items={games} setItems={setGames} />}
        {step === "companions" && (
          <PickStep key="companions" kind={companionsStep} items={companions} setItems={setCompanions} />
        )}
        {(step === "mapping" || step === "applying") && (
          <MappingStep
            games={selectedGames}
            companions={selectedCompanions}
            mapping={mapping}
            setMapping={setMapping}
            applying={step === "applying"}
            error={error}
          />
        )}
      </main>
      <WizardFooter
        step={step}
        canAdvance={canAdvance(step, games, companions, mapping)}
        onBack={back}
        onNext={next}
      />
    </div>
  );
}
