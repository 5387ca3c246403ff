// The page's document titles list, which rides with chat requests: loaded at start, extended by
// saved meeting notes.

import type { DocumentTitle, TalkController } from '../turn';
import { withNewTitle } from '../meeting/notes';

export interface DocumentTitles {
  set(list: readonly DocumentTitle[]): void;
  add(entry: DocumentTitle): void;
  get(): readonly DocumentTitle[];
}

export function documentTitles(controller: Pick<TalkController, 'setDocumentTitles'>): DocumentTitles {
  let list: DocumentTitle[] = [];
  return {
    set(next) {
      list = next
        .filter((t) => t && typeof t === 'object')
        .map((t) => ({ id: String(t.id), title: String(t.title ?? ''), type: String(t.type ?? '') }));
      controller.setDocumentTitles(list);
    },
    add(entry) {
      list = withNewTitle(list, entry);
      controller.setDocumentTitles(list);
    },
    get: () => list,
  };
}
