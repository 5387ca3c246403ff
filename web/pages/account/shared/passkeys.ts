// Passkeys through the browser's WebAuthn, or the iOS host's passkeys plugin where the page runs
// inside it: the request and creation options as the backend sends them, and the answers as it
// expects them back.

import { useSyncExternalStore } from 'react';
import { subscribeLocalStorage } from '../../../shell/api';
import { invoke, isShell } from '../../../shell/bridge';
import { base64UrlDecode, base64UrlEncode } from '../signin/signinLogic';

export interface CredentialDescriptor {
  id: string;
  type: string;
  transports?: string[];
}

export interface PasskeyRequestOptions {
  challenge: string;
  rpId: string;
  allowCredentials?: CredentialDescriptor[];
  userVerification?: string;
  timeout?: number;
}

export interface PasskeyAssertion {
  id: string;
  rawId: string;
  type: string;
  response: { authenticatorData: string; clientDataJSON: string; signature: string; userHandle?: string };
}

export interface PasskeyCreationOptions {
  challenge: string;
  rp: { id: string; name: string };
  user: { id: string; name: string; displayName?: string };
  pubKeyCredParams: PublicKeyCredentialParameters[];
  timeout?: number;
  attestation?: string;
  authenticatorSelection?: AuthenticatorSelectionCriteria & { userVerification?: string };
  excludeCredentials?: CredentialDescriptor[];
}

export interface PasskeyAttestation {
  id: string;
  rawId: string;
  type: string;
  response: { attestationObject: string; clientDataJSON: string };
}

/** Inside the host on an iPhone or iPad (also an iPad that reports a desktop user agent). */
export function isIosAppShell(): boolean {
  if (typeof window === 'undefined' || !isShell()) return false;
  const ua = navigator.userAgent;
  return ua.includes('iPhone') || ua.includes('iPad') || (ua.includes('Macintosh') && navigator.maxTouchPoints > 1);
}

function passkeysAvailable(): boolean {
  if (typeof window === 'undefined') return false;
  return typeof window.PublicKeyCredential !== 'undefined' || isIosAppShell();
}

/** True where the browser offers WebAuthn or the iOS host's plugin is there. */
export function usePasskeySupport(): boolean {
  return useSyncExternalStore(subscribeLocalStorage, passkeysAvailable, () => false);
}

/** A cancel of the browser's dialog or of the plugin's. */
export function isPasskeyCancel(error: unknown): boolean {
  const name = (error as { name?: unknown } | null)?.name;
  const text = error instanceof Error ? error.message : String(error ?? '');
  return name === 'NotAllowedError' || text.toLowerCase().includes('passkey dismissed');
}

interface PluginAssertion {
  credential_id: string;
  raw_id: string;
  authenticator_data: string;
  client_data_json: string;
  signature: string;
  user_handle?: string | null;
}

/** Asks for an assertion; resolves null when the browser returned no credential. */
export async function getAssertion(options: PasskeyRequestOptions): Promise<PasskeyAssertion | null> {
  if (isIosAppShell()) {
    const answer = await invoke<PluginAssertion>('plugin:passkeys|passkey_authenticate', {
      options: {
        challenge: options.challenge,
        rp_id: options.rpId,
        allow_credentials: (options.allowCredentials ?? []).map((c) => ({ id: c.id, transports: c.transports ?? [] })),
        user_verification: options.userVerification ?? 'preferred',
        timeout_ms: options.timeout ?? 60000,
      },
    });
    const response: PasskeyAssertion['response'] = {
      authenticatorData: answer.authenticator_data,
      clientDataJSON: answer.client_data_json,
      signature: answer.signature,
    };
    if (answer.user_handle) response.userHandle = answer.user_handle;
    return { id: answer.credential_id, rawId: answer.raw_id, type: 'public-key', response };
  }
  const credential = (await navigator.credentials.get({
    publicKey: {
      challenge: base64UrlDecode(options.challenge),
      rpId: options.rpId,
      allowCredentials: (options.allowCredentials ?? []).map((c) => ({
        id: base64UrlDecode(c.id),
        type: c.type as PublicKeyCredentialType,
        transports: c.transports as AuthenticatorTransport[] | undefined,
      })),
      userVerification: (options.userVerification ?? 'preferred') as UserVerificationRequirement,
      timeout: options.timeout ?? 60000,
    },
  })) as PublicKeyCredential | null;
  if (!credential) return null;
  const r = credential.response as AuthenticatorAssertionResponse;
  const response: PasskeyAssertion['response'] = {
    authenticatorData: base64UrlEncode(r.authenticatorData),
    clientDataJSON: base64UrlEncode(r.clientDataJSON),
    signature: base64UrlEncode(r.signature),
  };
  if (r.userHandle) response.userHandle = base64UrlEncode(r.userHandle);
  return { id: credential.id, rawId: base64UrlEncode(credential.rawId), type: credential.type, response };
}

interface PluginAttestation {
  credential_id: string;
  raw_id: string;
  attestation_object: string;
  client_data_json: string;
}

/** Creates a passkey; resolves null when the browser returned no credential. */
export async function createAttestation(options: PasskeyCreationOptions): Promise<PasskeyAttestation | null> {
  const displayName = options.user.displayName ?? options.user.name;
  if (isIosAppShell()) {
    const answer = await invoke<PluginAttestation>('plugin:passkeys|passkey_register', {
      options: {
        challenge: options.challenge,
        rp_id: options.rp.id,
        rp_name: options.rp.name,
        user_id: options.user.id,
        user_name: options.user.name,
        user_display_name: displayName,
        user_verification: options.authenticatorSelection?.userVerification ?? 'preferred',
        attestation: options.attestation ?? 'none',
        timeout_ms: options.timeout ?? 60000,
        exclude_credentials: (options.excludeCredentials ?? []).map((c) => ({ id: c.id, transports: c.transports ?? [] })),
      },
    });
    return {
      id: answer.credential_id,
      rawId: answer.raw_id,
      type: 'public-key',
      response: { attestationObject: answer.attestation_object, clientDataJSON: answer.client_data_json },
    };
  }
  const credential = (await navigator.credentials.create({
    publicKey: {
      challenge: base64UrlDecode(options.challenge),
      rp: options.rp,
      user: { id: base64UrlDecode(options.user.id), name: options.user.name, displayName },
      pubKeyCredParams: options.pubKeyCredParams,
      timeout: options.timeout ?? 60000,
      attestation: (options.attestation ?? 'none') as AttestationConveyancePreference,
      authenticatorSelection: options.authenticatorSelection as AuthenticatorSelectionCriteria | undefined,
      excludeCredentials: (options.excludeCredentials ?? []).map((c) => ({
        id: base64UrlDecode(c.id),
        type: c.type as PublicKeyCredentialType,
        transports: c.transports as AuthenticatorTransport[] | undefined,
      })),
    },
  })) as PublicKeyCredential | null;
  if (!credential) return null;
  const r = credential.response as AuthenticatorAttestationResponse;
  return {
    id: credential.id,
    rawId: base64UrlEncode(credential.rawId),
    type: credential.type,
    response: { attestationObject: base64UrlEncode(r.attestationObject), clientDataJSON: base64UrlEncode(r.clientDataJSON) },
  };
}
