// Placeholder until the page is built.

export function PublishPage() {
  return <div data-testid="studio-placeholder" data-page-name="PublishPage" />;
}

export default PublishPage;
