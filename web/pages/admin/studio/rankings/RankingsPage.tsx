// Placeholder until the page is built.

export function RankingsPage() {
  return <div data-testid="studio-placeholder" data-page-name="RankingsPage" />;
}

export default RankingsPage;
