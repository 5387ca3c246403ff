// Placeholder until the page is built.

export function MetaPage() {
  return <div data-testid="studio-placeholder" data-page-name="MetaPage" />;
}

export default MetaPage;
