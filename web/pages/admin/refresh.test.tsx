import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { json, scriptFetch } from '../../shell/api/test-fixtures';
import { acceptObject, AdminRefreshProvider, RefreshButton, useAdminData } from './refresh';

function Figures() {
  const { data, loading } = useAdminData<{ users: number }>('/api/admin/stats', acceptObject);
  return <output data-testid="figures">{loading ? 'loading' : String(data?.users)}</output>;
}

describe('admin data', () => {
  it('applies only the newest answer: an older one arriving after it is dropped', async () => {
    const answers: Array<(res: Response) => void> = [];
    scriptFetch(() => new Promise<Response>((resolve) => answers.push(resolve)));
    render(
      <AdminRefreshProvider>
        <RefreshButton label="Refresh" busyLabel="Refreshing" />
        <Figures />
      </AdminRefreshProvider>,
    );
    const figures = () => screen.getByTestId('figures').textContent;
    expect(answers).toHaveLength(1);
    fireEvent.click(screen.getByRole('button'));
    expect(answers).toHaveLength(2);
    await act(async () => answers[1]?.(json({ users: 2 })));
    expect(figures()).toBe('2');
    await act(async () => answers[0]?.(json({ users: 1 })));
    expect(figures()).toBe('2');
  });
});
