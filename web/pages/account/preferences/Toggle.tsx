// An on/off switch of the settings sections.

export interface ToggleProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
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
      className={`relative inline-flex h-6 w-11 shrink-0 items-center rounded-full transition-colors disabled:opacity-40 ${
        checked ? 'bg-white' : 'bg-zinc-700'
      }`}
    >
      <span
        className={`inline-block h-5 w-5 rounded-full transition-transform ${checked ? 'translate-x-5 bg-black' : 'translate-x-0.5 bg-zinc-300'}`}
      />
    </button>
  );
}
