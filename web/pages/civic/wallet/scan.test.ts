import { describe, expect, it } from 'vitest';
import { addressFromScan, parsePaymentLink } from './scan';

const A = '0x' + 'ab12'.repeat(10);
const B = '0x' + 'CD34'.repeat(10);
const USDC_BASE = '0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913';

describe('addressFromScan', () => {
  it.each<[string, string, string | undefined, string | null]>([
    ['a bare address', A, 'BASE', A],
    ['the first address anywhere in a text', `pay ${A} or ${B}`, 'BASE', A],
    ['a longer run of digits cut after 40', `${A}ffff`, 'BASE', A],
    ['an address in a web link', `https://example.org/address/${B}`, 'ETH', B],
    ['a text without an address', 'hello 0x1234', 'BASE', null],
    ['a user code', 'vora:user:abcdef0123456789', 'BASE', null],
    ['an address inside a user code', `vora:user:${A}`, 'BASE', null],
    ['a plain payment link', `ethereum:${A}`, 'BASE', A],
    ['a pay- payment link with the wallet chain', `ethereum:pay-${A}@8453?value=1e18`, 'BASE', A],
    ['a payment link with further parameters', `ethereum:${A}?value=10&gas=21000`, 'ETH-SEPOLIA', A],
    ['a token transfer: its address parameter', `ethereum:${USDC_BASE}@8453/transfer?address=${B}&uint256=1e6`, 'BASE', B],
    ['a token transfer on a test chain', `ethereum:${USDC_BASE}@84532/transfer?address=${B}`, 'BASE-SEPOLIA', B],
    ['a token transfer without a recipient', `ethereum:${USDC_BASE}@8453/transfer?uint256=1e6`, 'BASE', null],
    ['a token transfer to a malformed recipient', `ethereum:${USDC_BASE}/transfer?address=0x12`, 'BASE', null],
    ['a link for another chain', `ethereum:${A}@1`, 'BASE', null],
    ['a mainnet link on a test wallet', `ethereum:${A}@8453`, 'BASE-SEPOLIA', null],
    ['a Polygon link on a Polygon test wallet', `ethereum:${A}@80002`, 'MATIC-AMOY', A],
    ['a link calling another function', `ethereum:${USDC_BASE}@8453/approve?address=${B}`, 'BASE', null],
    ['a link whose target is a name', 'ethereum:alice.eth', 'BASE', null],
    ['an EVM link on a Solana wallet', `ethereum:${A}`, 'SOL-DEVNET', null],
    ['a link with a chain id on an unknown chain', `ethereum:${A}@1`, 'XYZ', null],
    ['a link on a wallet without a chain code (Base)', `ethereum:${A}@8453`, undefined, A],
    ['a bitcoin link', `bitcoin:bc1qxy2kgdygjrsqtzq2n0yrf2493p83kkfjhx0wlh?label=${A}`, 'BASE', null],
    ['a Solana link', `solana:${A}`, 'BASE', null],
    ['a link in capitals with blanks around it', `  ETHEREUM:${A}  `, 'BASE', A],
  ])('%s', (_, text, chain, expected) => {
    expect(addressFromScan(text, chain)).toBe(expected);
  });
});

describe('parsePaymentLink', () => {
  it('reads the target, chain id, function and first value of each parameter', () => {
    expect(parsePaymentLink(`ethereum:${USDC_BASE}@8453/transfer?address=${B}&uint256=2.5e6&address=${A}`)).toEqual({
      target: USDC_BASE,
      chainId: 8453,
      functionName: 'transfer',
      params: { address: B, uint256: '2.5e6' },
    });
  });

  it.each(['bitcoin:abc', `ethereum:${A}@base`, 'ethereum:', `vora:user:${A}`])('gives nothing for %s', (text) => {
    expect(parsePaymentLink(text)).toBeNull();
  });
});
