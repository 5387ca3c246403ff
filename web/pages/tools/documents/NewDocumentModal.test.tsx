import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const inference = vi.hoisted(() => ({
  hasWebGpu: vi.fn(() => Promise.resolve(false)),
  cachedLocalModels: vi.fn(() => Promise.resolve([] as string[])),
  generateLocalDocument: vi.fn(() => Promise.resolve('# On device')),
}));
const docs = vi.hoisted(() => ({
  saveDocument: vi.fn((input: { id?: string }) => Promise.resolve(input.id ?? 'doc-1-abc')),
  markDocumentSynced: vi.fn(() => Promise.resolve()),
}));
const api = vi.hoisted(() => ({ apiPost: vi.fn(), getAccessToken: vi.fn(() => 'token') }));
vi.mock('../../../talk/inference', () => inference);
vi.mock('../../../memory/documents', () => docs);
vi.mock('../../../shell/api', async (importOriginal) => ({ ...(await importOriginal<object>()), ...api }));

import { NewDocumentModal } from './NewDocumentModal';

function fill(title: string, prompt = '') {
  fireEvent.change(screen.getByPlaceholderText('Document title'), { target: { value: title } });
  if (prompt) fireEvent.change(screen.getByPlaceholderText('What should this document contain?'), { target: { value: prompt } });
  fireEvent.change(screen.getByRole('combobox'), { target: { value: 'memo' } });
}

describe('NewDocumentModal', () => {
  beforeEach(() => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    api.apiPost.mockImplementation((path: string) =>
      Promise.resolve(path === '/api/generate-document' ? { markdown: '[emotion:happy]Hello there.' } : { id: 'd7' }),
    );
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.clearAllMocks();
  });

  it('writes on the device when a model is cached, whatever else; the backend id marks it synced', async () => {
    inference.hasWebGpu.mockResolvedValue(true);
    inference.cachedLocalModels.mockResolvedValue(['model-a', 'model-b']);
    const onCreated = vi.fn();
    const onClose = vi.fn();
    render(<NewDocumentModal onClose={onClose} onCreated={onCreated} />);
    fill('  Plan  ', 'the launch');
    fireEvent.submit(screen.getByRole('dialog'));
    await screen.findByText('Created');
    expect(inference.generateLocalDocument).toHaveBeenCalledWith('model-a', 'the launch', 'memo');
    expect(api.apiPost.mock.calls.map((c) => c[0])).toEqual(['/api/documents']);
    expect(docs.saveDocument).toHaveBeenCalledWith({ id: 'd7', title: 'Plan', docType: 'memo', content: '# On device' });
    expect(docs.markDocumentSynced).toHaveBeenCalledWith('d7');
    expect(onCreated).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(800));
    expect(onCreated).toHaveBeenCalledWith(expect.objectContaining({ id: 'd7', title: 'Plan', doc_type: 'memo' }));
    expect(onClose).toHaveBeenCalled();
  });

  it('asks the backend without a cached model; a refused create keeps an unsynced local document', async () => {
    inference.hasWebGpu.mockResolvedValue(true);
    inference.cachedLocalModels.mockResolvedValue([]);
    api.apiPost.mockImplementation((path: string) =>
      path === '/api/generate-document' ? Promise.resolve({ markdown: '[emotion:happy]Hello there.' }) : Promise.reject(new Error('500')),
    );
    const onCreated = vi.fn();
    render(<NewDocumentModal onClose={vi.fn()} onCreated={onCreated} />);
    fill('Notes');
    fireEvent.submit(screen.getByRole('dialog'));
    await screen.findByText('Created');
    expect(api.apiPost).toHaveBeenCalledWith('/api/generate-document', { topic: 'Notes', type: 'memo' });
    expect(docs.saveDocument).toHaveBeenCalledWith({ id: undefined, title: 'Notes', docType: 'memo', content: 'Hello there.' });
    expect(docs.markDocumentSynced).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(800));
    expect(onCreated.mock.calls[0]![0].id).toBe('doc-1-abc');
  });

  it('shows a failed generation and stores nothing; closing mid-generation still reports the document', async () => {
    api.apiPost.mockRejectedValueOnce(new Error('503: busy'));
    const { unmount } = render(<NewDocumentModal onClose={vi.fn()} onCreated={vi.fn()} />);
    fill('A');
    fireEvent.submit(screen.getByRole('dialog'));
    expect(await screen.findByText('503: busy')).toBeTruthy();
    expect(docs.saveDocument).not.toHaveBeenCalled();
    unmount();

    let finish: (v: unknown) => void = () => undefined;
    api.apiPost.mockImplementationOnce(() => new Promise((r) => (finish = r)));
    const onCreated = vi.fn();
    const onClose = vi.fn();
    render(<NewDocumentModal onClose={onClose} onCreated={onCreated} />);
    fill('B');
    fireEvent.submit(screen.getByRole('dialog'));
    await waitFor(() => expect(api.apiPost).toHaveBeenCalledTimes(2));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    finish({ markdown: 'text' });
    await waitFor(() => expect(docs.saveDocument).toHaveBeenCalled());
    await act(() => vi.advanceTimersByTimeAsync(800));
    expect(onCreated).toHaveBeenCalledWith(expect.objectContaining({ title: 'B' }));
  });
});
