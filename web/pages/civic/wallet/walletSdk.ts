// The loader seam of the wallet SDK. The SDK is bundled with the app in a chunk of its own and
// loaded on the first challenge of a page life; later challenges reuse the loaded module. Tests
// put a fake module in its place with setWalletSdkLoader.

export type WalletSdkLoader = () => Promise<unknown>;

const bundled: WalletSdkLoader = () => import('./circleSdk');

let loader: WalletSdkLoader = bundled;
let loading: Promise<unknown> | null = null;

/** The SDK module, loaded once; a failed load is tried again next time. */
export function loadWalletSdk(): Promise<unknown> {
  if (!loading) {
    const attempt = loader();
    loading = attempt;
    attempt.catch(() => {
      if (loading === attempt) loading = null;
    });
  }
  return loading;
}

/** Replaces the loader (null restores the bundled SDK) and forgets a loaded module. */
export function setWalletSdkLoader(next: WalletSdkLoader | null): void {
  loader = next ?? bundled;
  loading = null;
}
