// The on/off switch of every settings row. The knob sits at the row's start when off and at
// its end when on, so the switch mirrors itself in right-to-left layouts.

export interface ToggleProps {
  checked: boolean;
  onChange: (value: boolean) => void;
  label: string;
  disabled?: boolean;
}

export function Toggle({ checked, onChange, label, disabled = false }: ToggleProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!checked)}
      className={`relative inline-flex h-5 w-9 shrink-0 items-center rounded-full border transition ${
        checked ? 'border-white bg-white' : 'border-white/30 bg-transparent'
      } ${disabled ? 'cursor-not-allowed opacity-40' : 'cursor-pointer'}`}
    >
      <span className={`absolute h-3.5 w-3.5 rounded-full transition-colors ${checked ? 'end-0.5 bg-black' : 'start-0.5 bg-white/40'}`} />
    </button>
  );
}
