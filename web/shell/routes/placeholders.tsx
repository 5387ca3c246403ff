// Minimal stand-ins for pages that other parts of the front end provide (the public site's home
// and not-found pages, the account area's sign-in page). Each is replaced in the route table
// when its page lands; until then they keep every route of the table reachable and testable.

import { Link } from 'react-router';

const frame = 'flex min-h-full flex-col items-center justify-center gap-4 bg-black px-6 pt-24 text-white';

export function HomePage() {
  return (
    <main data-page="home" className={frame}>
      <img src="/vora-logo.svg" width={160} alt="Vora" className="opacity-90" />
    </main>
  );
}

export function NotFoundPage() {
  return (
    <main data-page="not-found" className={frame}>
      <h1 className="text-4xl font-light">404</h1>
      <div className="flex gap-6 text-sm text-white/60">
        <Link to="/" className="hover:text-white">
          Vora
        </Link>
        <Link to="/talk" className="hover:text-white">
          Talk
        </Link>
      </div>
    </main>
  );
}

export function SignInPlaceholder() {
  return <main data-page="signin" className={frame} />;
}
