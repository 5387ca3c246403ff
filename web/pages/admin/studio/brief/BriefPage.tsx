export function BriefPage() {
  return <div data-testid="studio-placeholder" data-page-name="BriefPage" />;
}

export default BriefPage;
