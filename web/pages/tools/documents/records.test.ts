import { describe, expect, it } from 'vitest';
import {
  listLabel,
  meetingMinutes,
  meetingWordCount,
  notesOf,
  relativeAge,
  singularLabel,
  splitMeeting,
  TRANSCRIPT_SEPARATOR,
} from './records';

const t = (key: string) => `<${key}>`;

describe('the meeting layout', () => {
  it('splits at the first separator and ends the transcript at a second one', () => {
    expect(splitMeeting(`notes${TRANSCRIPT_SEPARATOR}said${TRANSCRIPT_SEPARATOR}more`)).toEqual({ notes: 'notes', transcript: 'said' });
    expect(splitMeeting('all notes')).toEqual({ notes: 'all notes', transcript: '' });
    // The marker without its blank lines is no separator.
    expect(splitMeeting('a\n---TRANSCRIPT---\nb').transcript).toBe('');
  });

  it('copies the notes of meeting documents only; meeting_notes copies whole', () => {
    const content = `n${TRANSCRIPT_SEPARATOR}t`;
    expect(notesOf({ doc_type: 'meeting', content })).toBe('n');
    expect(notesOf({ doc_type: 'meeting_transcript', content })).toBe('n');
    expect(notesOf({ doc_type: 'meeting_notes', content })).toBe(content);
  });

  it.each([
    [{ word_count: 1234 }, 'a b', 1234],
    [undefined, '  one two\nthree\t four ', 4],
    [undefined, '   ', 0],
  ])('word count of %j over %j is %i', (metadata, transcript, n) => {
    expect(meetingWordCount(metadata, transcript)).toBe(n);
  });

  it.each([
    [undefined, 0],
    [{ duration_s: 29 }, 0],
    [{ duration_s: 90 }, 2],
    [{ duration_s: 0 }, 0],
  ])('minutes of %j are %i', (metadata, n) => {
    expect(meetingMinutes(metadata)).toBe(n);
  });
});

describe('type labels', () => {
  it.each([
    ['memo', '<typeMemo>', '<typeMemoSg>'],
    ['status_report', 'Status Report', 'Status Report'],
    ['all', 'All', 'All'],
  ])('%s lists as %s and shows as %s', (type, list, singular) => {
    expect(listLabel(type, t)).toBe(list);
    expect(singularLabel(type, t)).toBe(singular);
  });
});

describe('relativeAge', () => {
  const now = Date.parse('2026-03-01T12:00:00Z');
  it.each([
    ['2026-03-01T11:59:30Z', '30s ago'],
    ['2026-03-01T11:00:01Z', '59m ago'],
    ['2026-02-28T12:00:01Z', '23h ago'],
    ['2026-02-26T11:00:00Z', '3d ago'],
    // a clock ahead of this one reads as now
    ['2026-03-01T12:00:05Z', '0s ago'],
  ])('%s is %s', (iso, text) => {
    expect(relativeAge(iso, now)).toBe(text);
  });
});
