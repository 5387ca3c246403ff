// The on/off switch of the settings rows.

export function Toggle({
  checked,
  onChange,
  disabled = false,
  label,
}: {
  checked: boolean;
  onChange: (value: boolean) => void;
  disabled?: boolean;
  label?: string;
}) {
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
      <span className={`absolute h-3.5 w-3.5 rounded-full transition-all ${checked ? 'right-0.5 bg-black' : 'left-0.5 bg-white/40'}`} />
    </button>
  );
}
