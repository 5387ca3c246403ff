// The card a page shows in place of an empty list: a title, an optional dimmer line and an
// optional action button.

export interface EmptyStateAction {
  label: string;
  onClick: () => void;
}

export interface EmptyStateProps {
  title: string;
  description?: string;
  action?: EmptyStateAction;
}

export function EmptyState({ title, description, action }: EmptyStateProps) {
  return (
    <div className="rounded-2xl border border-white/[0.05] bg-zinc-950/40 px-8 py-20 flex flex-col items-center text-center">
      <p className="text-zinc-400 text-sm font-medium mb-2">{title}</p>
      {description ? <p className="text-zinc-700 text-xs leading-relaxed max-w-xs">{description}</p> : null}
      {action ? (
        <button
          type="button"
          onClick={action.onClick}
          className="mt-8 rounded-full bg-white text-black text-xs font-medium px-5 py-2.5 hover:bg-zinc-100"
        >
          {action.label}
        </button>
      ) : null}
    </div>
  );
}

export default EmptyState;
