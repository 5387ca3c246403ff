// GitHub-flavoured Markdown in the application's type: headings, lists, read-only task boxes,
// emphasis, rules, quotes, tables and code. Raw HTML in the text is never rendered, and only
// http and https addresses are kept (links open in a new window).

import ReactMarkdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';

export interface MarkdownContentProps {
  content: string;
  className?: string;
}

/** A link target the page may follow: absolute http(s) only. */
export function safeHref(href: string | undefined): string | undefined {
  if (!href) return undefined;
  try {
    const url = new URL(href);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : undefined;
  } catch {
    return undefined;
  }
}

const COMPONENTS: Components = {
  h1: ({ node: _n, ...p }) => <h1 dir="auto" className="mb-3 mt-5 text-2xl font-semibold first:mt-0" {...p} />,
  h2: ({ node: _n, ...p }) => <h2 dir="auto" className="mb-2 mt-5 text-xl font-semibold first:mt-0" {...p} />,
  h3: ({ node: _n, ...p }) => <h3 dir="auto" className="mb-2 mt-4 text-lg font-semibold first:mt-0" {...p} />,
  h4: ({ node: _n, ...p }) => <h4 dir="auto" className="mb-1 mt-3 font-semibold" {...p} />,
  p: ({ node: _n, ...p }) => <p dir="auto" className="my-2 leading-relaxed" {...p} />,
  ul: ({ node: _n, className, ...p }) => (
    <ul dir="auto" className={`my-2 space-y-1 ps-5 ${className?.includes('contains-task-list') ? 'list-none ps-1' : 'list-disc'}`} {...p} />
  ),
  ol: ({ node: _n, ...p }) => <ol dir="auto" className="my-2 list-decimal space-y-1 ps-5" {...p} />,
  li: ({ node: _n, ...p }) => <li dir="auto" className="leading-relaxed" {...p} />,
  input: ({ node: _n, type, checked }) =>
    type === 'checkbox' ? <input type="checkbox" checked={!!checked} readOnly disabled className="me-2 align-middle" /> : null,
  blockquote: ({ node: _n, ...p }) => <blockquote dir="auto" className="my-3 border-s-2 border-current/30 ps-3 italic opacity-80" {...p} />,
  hr: () => <hr className="my-4 border-current/15" />,
  strong: ({ node: _n, ...p }) => <strong className="font-semibold" {...p} />,
  em: ({ node: _n, ...p }) => <em className="italic" {...p} />,
  code: ({ node: _n, className, ...p }) => (
    <code className={`rounded bg-current/10 px-1 py-0.5 font-mono text-[0.9em] ${className ?? ''}`} {...p} />
  ),
  pre: ({ node: _n, ...p }) => <pre dir="ltr" className="my-3 overflow-x-auto rounded-lg bg-current/5 p-3 text-sm [&_code]:bg-transparent [&_code]:p-0" {...p} />,
  table: ({ node: _n, ...p }) => (
    <div className="my-3 overflow-x-auto">
      <table className="w-full border-collapse text-sm" {...p} />
    </div>
  ),
  th: ({ node: _n, ...p }) => <th className="border-b border-current/20 px-2 py-1 text-start font-semibold" {...p} />,
  td: ({ node: _n, ...p }) => <td className="border-b border-current/10 px-2 py-1" {...p} />,
  a: ({ node: _n, href, children }) => {
    const safe = safeHref(href);
    return safe ? (
      <a href={safe} target="_blank" rel="noopener noreferrer" className="underline">
        {children}
      </a>
    ) : (
      <span>{children}</span>
    );
  },
};

export default function MarkdownContent({ content, className }: MarkdownContentProps) {
  return (
    <div data-testid="markdown-content" className={`wrap-anywhere ${className ?? ''}`}>
      <ReactMarkdown remarkPlugins={[remarkGfm]} components={COMPONENTS} urlTransform={(url) => safeHref(url) ?? ''}>
        {content}
      </ReactMarkdown>
    </div>
  );
}
