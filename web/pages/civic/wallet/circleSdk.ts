// The wallet SDK's own chunk: only the wallet's loader imports it, at the moment a challenge is
// about to run.
export { W3SSdk } from '@circle-fin/w3s-pw-web-sdk';
