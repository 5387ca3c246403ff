export function ReviewPage() {
  return <div data-testid="studio-placeholder" data-page-name="ReviewPage" />;
}

export default ReviewPage;
