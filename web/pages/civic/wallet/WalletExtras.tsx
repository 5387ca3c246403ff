// The wallet components shared by the wallet page and the admin console's wallet page.

export { QrScanner, type QrScannerProps } from './QrScanner';
export { QrCode, type QrCodeProps } from './QrCode';
export { IdentityPanel, CREDENTIAL_TINTS } from './IdentityPanel';
export { SelfCustodySetup, type SelfCustodySetupProps } from './SelfCustodySetup';
