// The wallet components shared by the wallet page and the admin console's wallet page.

export { QrScanner, type QrScannerProps } from './QrScanner';
export { QrCode, type QrCodeProps } from './QrCode';
