// The device's label for the account's device list: "Vora on <system>" inside the desktop host,
// "<browser> on <system>" elsewhere, read from the user agent (first match wins).

function systemOf(ua: string): string {
  if (ua.includes('iPhone')) return 'iPhone';
  if (ua.includes('iPad')) return 'iPad';
  if (ua.includes('Android')) return 'Android';
  if (ua.includes('Mac')) return 'macOS';
  if (ua.includes('Win')) return 'Windows';
  if (ua.includes('Linux')) return 'Linux';
  return 'Unknown';
}

function browserOf(ua: string): string {
  if (ua.includes('Edg/')) return 'Edge';
  if (ua.includes('Chrome/') && !ua.includes('Chromium')) return 'Chrome';
  if (ua.includes('Firefox/')) return 'Firefox';
  if (ua.includes('Safari/') && !ua.includes('Chrome')) return 'Safari';
  return 'Browser';
}

export function deviceNameFor(userAgent: string | undefined, shell: boolean): string {
  if (userAgent === undefined) return 'Unknown';
  const system = systemOf(userAgent);
  return shell ? `Vora on ${system}` : `${browserOf(userAgent)} on ${system}`;
}
