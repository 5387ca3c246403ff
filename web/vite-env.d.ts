/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VORA_API_BASE?: string;
  readonly VORA_PRODUCTION_API_BASE?: string;
  readonly VORA_PARTNER_BASE?: string;
  readonly VORA_PLAID_LINK_BASE?: string;
}
