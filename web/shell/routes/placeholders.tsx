// Minimal stand-ins for pages that other parts of the front end provide (the account area's
// sign-in page). Each is replaced in the route table when its page lands; until then they keep
// every route of the table reachable and testable.

const frame = 'flex min-h-full flex-col items-center justify-center gap-4 bg-black px-6 pt-24 text-white';

export function SignInPlaceholder() {
  return <main data-page="signin" className={frame} />;
}
