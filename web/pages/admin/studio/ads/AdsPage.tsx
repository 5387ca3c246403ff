// Placeholder until the page is built.

export function AdsPage() {
  return <div data-testid="studio-placeholder" data-page-name="AdsPage" />;
}

export default AdsPage;
