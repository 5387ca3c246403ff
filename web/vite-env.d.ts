/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VORA_API_BASE?: string;
  readonly VORA_PRODUCTION_API_BASE?: string;
  readonly VORA_PARTNER_BASE?: string;
  readonly VORA_SUPPORT_EMAIL?: string;
  /** The backend's public web-push key (base64url); without it the page subscribes to no pushes. */
  readonly VORA_PUSH_PUBLIC_KEY?: string;
  readonly VORA_PLAID_LINK_BASE?: string;
  /** The ad account the ad studio's paid-campaign page names. */
  readonly VORA_META_AD_ACCOUNT_ID?: string;
}

/** Each country's city lists, {state code: city names}, as a chunk of its own (cityListsPlugin.ts). */
declare module 'virtual:city-lists' {
  export const cityLoaders: Record<string, () => Promise<{ default: Record<string, string[]> }>>;
}
