// The exchanges of the talk page, kept for 7 days.
export {
  CONVERSATION_RETENTION_MS,
  countExchanges,
  exchangesAfterSeq,
  exchangesWithSeqs,
  latestExchanges,
  listExchanges,
  purgeOldExchanges,
  recentExchanges,
  saveExchange,
  type Exchange,
  type SequencedExchange,
} from './exchanges';
