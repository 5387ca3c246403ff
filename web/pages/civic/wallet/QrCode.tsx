// The QR code display: qrcode.react's SVG code with the library's defaults (level L, black on
// white, no quiet zone of its own). Callers put it in a white rounded box whose padding is the
// quiet zone.

import { QRCodeSVG } from 'qrcode.react';

export interface QrCodeProps {
  /** The text to encode. */
  value: string;
  /** Side in pixels. */
  size: number;
  className?: string;
}

export function QrCode({ value, size, className }: QrCodeProps) {
  return <QRCodeSVG value={value} size={size} className={className} data-testid="qr-code" data-value={value} />;
}

export default QrCode;
