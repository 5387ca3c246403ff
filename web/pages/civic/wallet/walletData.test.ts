import { describe, expect, it, vi } from 'vitest';
import {
  chainLabel,
  chainNetwork,
  resolveSdk,
  runChallenge,
  summaryFrom,
  walletState,
  type SdkClass,
} from './walletData';

describe('walletState', () => {
  it.each<[string, unknown, string]>([
    ['no record', null, 'waitlist'],
    ['enabled missing', { address: '0xabc' }, 'waitlist'],
    ['enabled false with an address', { enabled: false, address: '0xabc' }, 'waitlist'],
    ['enabled with neither address nor challenge', { enabled: true }, 'waitlist'],
    ['a pending challenge', { enabled: true, challengeId: 'c1' }, 'setup'],
    ['an empty address and a challenge', { enabled: true, address: '', challengeId: 'c1' }, 'setup'],
    ['the address wins over a challenge', { enabled: true, address: '0xabc', challengeId: 'c1' }, 'ready'],
    ['enabled as text', { enabled: 'true', address: '0xabc' }, 'waitlist'],
  ])('%s', (_, record, state) => {
    expect(walletState(record as never)).toBe(state);
  });
});

describe('chain table', () => {
  it.each<[string | undefined, string, string]>([
    ['BASE-SEPOLIA', 'Base', 'base'],
    ['eth-sepolia', 'Ethereum', 'ethereum'],
    ['MATIC-AMOY', 'Polygon', 'polygon'],
    ['POLYGON', 'Polygon', 'polygon'],
    ['SOL-DEVNET', 'Solana', 'solana'],
    ['ARB', 'ARB', 'base'],
    [undefined, 'Base', 'base'],
    ['', 'Base', 'base'],
  ])('%s shows %s and sends %s', (code, label, network) => {
    expect(chainLabel(code)).toBe(label);
    expect(chainNetwork(code)).toBe(network);
  });
});

describe('summaryFrom', () => {
  it('counts a missing balance as 0 and a missing list as empty', () => {
    expect(summaryFrom({})).toEqual({ usdc: 0, transactions: [] });
    expect(summaryFrom(null)).toEqual({ usdc: 0, transactions: [] });
    expect(summaryFrom({ usdc: 3.5, transactions: [{ id: 1 }] })).toEqual({ usdc: 3.5, transactions: [{ id: 1 }] });
  });
});

function fakeSdk(outcome: (done: (e?: unknown) => void) => void, calls: string[] = []) {
  return class {
    setAppSettings(s: unknown) {
      calls.push(`app ${JSON.stringify(s)}`);
    }
    setAuthentication(a: unknown) {
      calls.push(`auth ${JSON.stringify(a)}`);
    }
    getDeviceId() {
      calls.push('device');
      return Promise.resolve('d1');
    }
    execute(id: string, done: (e?: unknown) => void) {
      calls.push(`execute ${id}`);
      outcome(done);
    }
  } as unknown as SdkClass;
}

const fields = { challengeId: 'c1', appId: 'a1', userToken: 'u1', encryptionKey: 'k1' };

describe('the wallet SDK', () => {
  it('takes the class from W3SSdk, from default.W3SSdk or from the default export', () => {
    const Sdk = fakeSdk(() => {});
    expect(resolveSdk({ W3SSdk: Sdk })).toBe(Sdk);
    expect(resolveSdk({ default: { W3SSdk: Sdk } })).toBe(Sdk);
    expect(resolveSdk({ default: Sdk })).toBe(Sdk);
    for (const mod of [{}, { W3SSdk: 5 }, { default: { other: Sdk } }, null]) {
      expect(() => resolveSdk(mod)).toThrow('Wallet SDK failed to load');
    }
  });

  it('runs the operations in order and ends when the callback reports success', async () => {
    const calls: string[] = [];
    await runChallenge(fields, fakeSdk((done) => setTimeout(() => done(undefined), 0), calls));
    expect(calls).toEqual(['app {"appId":"a1"}', 'auth {"userToken":"u1","encryptionKey":"k1"}', 'device', 'execute c1']);
  });

  it.each<[string, (done: (e?: unknown) => void) => void, string]>([
    ['a failure with a message', (done) => done({ message: 'PIN locked' }), 'PIN locked'],
    ['a failure without one', (done) => done({ code: 155 }), "Wallet setup didn't complete"],
  ])('rejects on %s', async (_, outcome, message) => {
    await expect(runChallenge(fields, fakeSdk(outcome))).rejects.toThrow(message);
  });

  it('refuses missing fields before constructing, and an instance without execute', async () => {
    const construct = vi.fn();
    const Counting = class {
      constructor() {
        construct();
      }
    } as unknown as SdkClass;
    await expect(runChallenge({ ...fields, encryptionKey: '' }, Counting)).rejects.toThrow('Wallet challenge is missing required fields');
    expect(construct).not.toHaveBeenCalled();
    await expect(runChallenge(fields, Counting)).rejects.toThrow('Wallet SDK failed to load');
  });
});
