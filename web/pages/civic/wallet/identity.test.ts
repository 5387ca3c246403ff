import { describe, expect, it } from 'vitest';
import { connectionFromScan, credentialTitle, isVerifiedReply, randomDisplayAddress, randomRecoveryPhrase, RECOVERY_WORDS } from './identity';

describe('credentialTitle', () => {
  it.each<[unknown, string]>([
    ['VerifiableSkillCredential', 'Skill'],
    ['SkillMasteryCredential', 'Skill Mastery'],
    ['proof_of-residence', 'proof of residence'],
    ['VerifiableCredential', 'Credential'],
    ['', 'Credential'],
    [undefined, 'Credential'],
    ['Degree2Credential', 'Degree2'],
  ])('%s gives %s', (type, title) => {
    expect(credentialTitle(type)).toBe(title);
  });
});

describe('isVerifiedReply', () => {
  it.each<[unknown, boolean]>([
    [{ verified: true }, true],
    [{ isValid: true }, true],
    [{ valid: 'true' }, false],
    [{ status: 'OK' }, true],
    [{ status: 'Verified' }, true],
    [{ status: 'INVALID' }, false],
    [{ status: 'revoked' }, false],
    [[{ verified: true }], false],
    ['verified', false],
    [null, false],
  ])('%j is %s', (reply, verified) => {
    expect(isVerifiedReply(reply)).toBe(verified);
  });
});

describe('connectionFromScan', () => {
  it.each<[string, unknown]>([
    ['VORA:USER:  abcdef0123456789  ', { user_id: 'abcdef0123456789' }],
    [' vora:user:abc', { name: ' vora:user:abc' }],
    ['vora:user:abc', { user_id: 'abc' }],
    ['vora:user:\nabc', { name: 'vora:user:\nabc' }],
    ['{"name":"Ana","handle":"@ana","verified":true}', { name: 'Ana', handle: '@ana' }],
    ['{"handle":"@x"}', { name: '{"handle":"@x"}', handle: '@x' }],
    ['{"name":{"first":"A"}}', { name: '{"first":"A"}' }],
    ['{"name":7}', { name: '7' }],
    ['42', { name: '42' }],
    ['null', { name: 'null' }],
    ['hello there', { name: 'hello there' }],
  ])('%j asks for %j and never claims verification', (text, request) => {
    expect(connectionFromScan(text)).toEqual(request);
  });

  it('caps names', () => {
    expect((connectionFromScan('x'.repeat(500)) as { name: string }).name).toHaveLength(80);
  });
});

describe('self-custody demonstration', () => {
  it('draws 12 words from the list and a vora1 address of 24 hex digits', () => {
    const words = randomRecoveryPhrase();
    expect(words).toHaveLength(12);
    for (const w of words) expect(RECOVERY_WORDS).toContain(w);
    expect(randomDisplayAddress()).toMatch(/^vora1[0-9a-f]{24}$/);
  });
});
