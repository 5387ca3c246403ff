import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge, uninstallFakeBridge } from '../../../shell/bridge/fake';
import { createAttestation, getAssertion, isIosAppShell, isPasskeyCancel } from './passkeys';

const IPHONE = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148';

describe('passkeys in the iOS host', () => {
  afterEach(() => uninstallFakeBridge());

  it('asks the plugin with snake_case options and passes its texts through', async () => {
    const host = installFakeBridge({
      userAgent: IPHONE,
      answers: {
        'plugin:passkeys|passkey_authenticate': {
          value: { credential_id: 'c', raw_id: 'r', authenticator_data: 'a', client_data_json: 'j', signature: 's', user_handle: null },
        },
      },
    });
    expect(isIosAppShell()).toBe(true);
    const assertion = await getAssertion({ challenge: 'ch', rpId: 'vora.test', allowCredentials: [{ id: 'x', type: 'public-key' }] });
    expect(host.calls.at(-1)).toEqual({
      cmd: 'plugin:passkeys|passkey_authenticate',
      args: { options: { challenge: 'ch', rp_id: 'vora.test', allow_credentials: [{ id: 'x', transports: [] }], user_verification: 'preferred', timeout_ms: 60000 } },
    });
    expect(assertion).toEqual({
      id: 'c',
      rawId: 'r',
      type: 'public-key',
      response: { authenticatorData: 'a', clientDataJSON: 'j', signature: 's' },
    });
  });

  it('registers with the user name as display name when the options have none', async () => {
    const host = installFakeBridge({
      userAgent: IPHONE,
      answers: {
        'plugin:passkeys|passkey_register': { value: { credential_id: 'c', raw_id: 'r', attestation_object: 'o', client_data_json: 'j' } },
      },
    });
    const attestation = await createAttestation({
      challenge: 'ch',
      rp: { id: 'vora.test', name: 'Vora' },
      user: { id: 'u', name: 'ada@example.test' },
      pubKeyCredParams: [{ type: 'public-key', alg: -7 }],
    });
    const options = (host.calls.at(-1)!.args as { options: Record<string, unknown> }).options;
    expect(options).toMatchObject({ user_display_name: 'ada@example.test', attestation: 'none', timeout_ms: 60000, exclude_credentials: [] });
    expect(attestation).toEqual({ id: 'c', rawId: 'r', type: 'public-key', response: { attestationObject: 'o', clientDataJSON: 'j' } });
  });

  it('tells a cancel of the browser or of the plugin', () => {
    expect(isPasskeyCancel(new DOMException('x', 'NotAllowedError'))).toBe(true);
    expect(isPasskeyCancel(new Error('Passkey dismissed by user'))).toBe(true);
    expect(isPasskeyCancel(new Error('InvalidStateError'))).toBe(false);
  });
});
