/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VORA_API_BASE?: string;
}
