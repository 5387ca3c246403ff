import { Link } from 'react-router';

/** A mail link to a fixed address; the label is whatever the catalog encloses. */
export function mailTag(address: string) {
  return (chunk: string) => (
    <a href={`mailto:${address}`} className="text-white/80 underline underline-offset-2 hover:text-white">
      {chunk}
    </a>
  );
}

export const termTag = (chunk: string) => <span className="text-white/80">{chunk}</span>;

export const accountTag = (chunk: string) => (
  <Link to="/account" className="underline underline-offset-2 hover:text-white">
    {chunk}
  </Link>
);
