// The tab strip of the tool, civic and account pages. It keeps no state: the page owns the
// active tab and hears every click, also one on the tab already active.

export interface PageTab {
  id: string;
  label: string;
}

export interface PageTabsProps {
  tabs: PageTab[];
  active: string;
  onChange: (id: string) => void;
  className?: string;
}

export function PageTabs({ tabs, active, onChange, className = '' }: PageTabsProps) {
  return (
    <div className={`relative mb-8 ${className}`.trim()}>
      <div className="flex overflow-x-auto scrollbar-none min-w-0" role="tablist">
        {tabs.map((tab) => {
          const selected = tab.id === active;
          return (
            <button
              key={tab.id}
              type="button"
              role="tab"
              aria-selected={selected}
              onClick={() => onChange(tab.id)}
              className={`relative pb-3 mr-6 text-xs tracking-widest uppercase whitespace-nowrap transition-colors shrink-0 ${
                selected ? 'text-white' : 'text-zinc-600 hover:text-zinc-400'
              }`}
            >
              {tab.label}
              {selected && <span data-underline className="absolute left-0 right-0 bottom-0 h-px bg-white" />}
            </button>
          );
        })}
      </div>
      <div className="absolute left-0 right-0 bottom-0 h-px bg-white/[0.06]" />
    </div>
  );
}

export default PageTabs;
