// "/r/:id": a shared referral link becomes a sign-in carrying the code, in place of the
// current history entry.

import { Navigate, useParams } from 'react-router';

export function ReferralRedirect() {
  const { id } = useParams();
  return <Navigate to={`/signin?ref=${encodeURIComponent(id ?? '')}`} replace />;
}

export default ReferralRedirect;
