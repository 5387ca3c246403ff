// This device's readable name and its registration with the backend.

import { authFetch } from '../../shell/api';
import { isShell } from '../../shell/bridge';
import { refreshFingerprint } from '../../memory/device';

export interface DeviceRecord {
  fingerprint: string;
  name: string;
  last_seen: string;
}

function operatingSystem(ua: string): string {
  if (ua.includes('iPhone')) return 'iPhone';
  if (ua.includes('iPad')) return 'iPad';
  if (ua.includes('Android')) return 'Android';
  if (ua.includes('Mac')) return 'macOS';
  if (ua.includes('Win')) return 'Windows';
  if (ua.includes('Linux')) return 'Linux';
  return 'Unknown';
}

function browserName(ua: string): string {
  if (ua.includes('Edg/')) return 'Edge';
  if (ua.includes('Chrome/') && !ua.includes('Chromium')) return 'Chrome';
  if (ua.includes('Firefox/')) return 'Firefox';
  if (ua.includes('Safari/') && !ua.includes('Chrome')) return 'Safari';
  return 'Browser';
}

/** "Vora on <system>" inside the host, "<browser> on <system>" elsewhere. */
export function deviceName(ua: string | null = typeof navigator === 'undefined' ? null : navigator.userAgent, shell = isShell()): string {
  if (ua === null) return 'Unknown';
  const os = operatingSystem(ua);
  return shell ? `Vora on ${os}` : `${browserName(ua)} on ${os}`;
}

/** Registers this device under its fingerprint; every failure is swallowed. */
export async function registerDevice(): Promise<void> {
  try {
    const fingerprint = await refreshFingerprint();
    if (!fingerprint) return;
    await authFetch('/auth/device', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ fingerprint, name: deviceName() }),
    });
  } catch {
    // the next start tries again
  }
}
