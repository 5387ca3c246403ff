// Reading a payment address out of a scanned QR text. A plain text gives its first 0x address;
// a payment link (ethereum:<target>[@<chain id>][/<function>][?<params>]) is parsed, so that a
// token-transfer link yields its recipient (the address parameter), not the token contract,
// and a link for another chain, or in another chain's scheme, gives nothing.

const ADDRESS_ANYWHERE = /0x[0-9a-fA-F]{40}/;
const ADDRESS_EXACT = /^0x[0-9a-fA-F]{40}$/;
const SCHEME = /^([a-zA-Z][a-zA-Z0-9+.-]*):/;

/** The parts of an ethereum: payment link. */
export interface PaymentLink {
  /** The address after the scheme (the token contract for a token transfer). */
  target: string;
  /** The decimal chain id after "@", when given. */
  chainId?: number;
  /** The function after "/" ("transfer" for a token transfer), when given. */
  functionName?: string;
  /** The query parameters. */
  params: Record<string, string>;
}

/**
 * Parses an ethereum: payment link; null for any other text or a link whose target is not a
 * 0x address (a name to resolve, for instance).
 */
export function parsePaymentLink(text: string): PaymentLink | null {
  const m = /^ethereum:(?:pay-)?([^@/?]+)(?:@([^/?]*))?(?:\/([^?]*))?(?:\?(.*))?$/i.exec(text.trim());
  if (!m) return null;
  const [, target = '', chain, fn, query] = m;
  if (!ADDRESS_EXACT.test(target)) return null;
  const link: PaymentLink = { target, params: {} };
  if (chain !== undefined && chain !== '') {
    if (!/^\d+$/.test(chain)) return null;
    link.chainId = Number(chain);
  }
  if (fn) link.functionName = fn;
  if (query) {
    for (const [key, value] of new URLSearchParams(query)) {
      if (!(key in link.params)) link.params[key] = value;
    }
  }
  return link;
}

/** The EVM chain ids of a wallet's chain code (Circle's codes, tested by their beginning). */
export function chainIdsOf(blockchain: string | undefined | null): number[] | null {
  const code = (blockchain ?? '').trim().toUpperCase();
  if (code === '' || code.startsWith('BASE')) return code.includes('SEPOLIA') ? [84532] : code === '' ? [8453, 84532] : [8453];
  const table: [string, number, number][] = [
    ['ETH', 1, 11155111],
    ['MATIC', 137, 80002],
    ['POLY', 137, 80002],
    ['ARB', 42161, 421614],
    ['OP', 10, 11155420],
    ['AVAX', 43114, 43113],
    ['UNI', 130, 1301],
  ];
  for (const [prefix, main, test] of table) {
    if (code.startsWith(prefix)) return code.length > prefix.length ? [test] : [main];
  }
  if (code.startsWith('SOL')) return [];
  return null;
}

/**
 * The recipient address in a scanned text, or null when there is none to use.
 * - An ethereum: link: its target, or for a "transfer" call its `address` parameter; refused
 *   when it names a chain id that is not the wallet's (`blockchain`), when it calls another
 *   function, or when the wallet is not on an EVM chain.
 * - Another scheme (bitcoin:, solana:, vora:, ...) other than http(s): refused.
 * - Anything else: the first "0x" and 40 hexadecimal digits anywhere in the text.
 */
export function addressFromScan(text: string, blockchain?: string | null): string | null {
  if (typeof text !== 'string') return null;
  const trimmed = text.trim();
  const scheme = SCHEME.exec(trimmed)?.[1]?.toLowerCase();
  if (scheme === 'ethereum') {
    const link = parsePaymentLink(trimmed);
    if (!link) return null;
    const ids = chainIdsOf(blockchain);
    if (ids !== null && ids.length === 0) return null;
    if (link.chainId !== undefined && !(ids ?? []).includes(link.chainId)) return null;
    if (link.functionName === undefined) return link.target;
    if (link.functionName.toLowerCase() !== 'transfer') return null;
    const to = link.params.address ?? '';
    return ADDRESS_EXACT.test(to) ? to : null;
  }
  if (scheme !== undefined && scheme !== 'http' && scheme !== 'https') return null;
  return ADDRESS_ANYWHERE.exec(trimmed)?.[0] ?? null;
}
