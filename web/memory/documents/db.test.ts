import { describe, expect, it } from 'vitest';
import { documentApiPath } from './db';

describe('documentApiPath', () => {
  const base = 'https://backend.example/';

  it.each([
    ['doc-1765000000000-abc', '/api/documents/doc-1765000000000-abc'],
    ['a/../../admin', '/api/documents/a%2F..%2F..%2Fadmin'],
    ['x?delete=1#top', '/api/documents/x%3Fdelete%3D1%23top'],
    ['50% off', '/api/documents/50%25%20off'],
    ['...', '/api/documents/...'],
  ])('%j stays one path segment', (id, expected) => {
    const url = new URL(documentApiPath(id), base);
    expect(url.pathname).toBe(expected);
    expect(url.search).toBe('');
    expect(url.hash).toBe('');
  });

  it.each(['', '.', '..'])('refuses %j, which would not name a document', (id) => {
    expect(() => documentApiPath(id)).toThrow(TypeError);
  });
});
