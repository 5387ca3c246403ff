// Records the admin endpoints answer.

export interface AdminStats {
  users_total?: number;
  users_7d?: number;
  active_users_7d?: number;
  active_users_7d_prev?: number;
  identified_sessions_7d?: number;
  anonymous_sessions_7d?: number;
  sessions_today?: number;
  sessions_7d?: number;
  sessions_7d_prev?: number;
  messages_today?: number;
  messages_7d?: number;
  messages_per_session?: number;
  messages_per_session_prev?: number;
  chat_started_today?: number;
  conversations_total?: number;
  documents_total?: number;
  top_events_7d?: { name: string; count: number }[];
  tool_usage_7d?: { tool: string; count: number }[];
  model_usage_7d?: { provider: string; model: string; count: number }[];
  web_to_app_funnel?: { step: string; count: number }[];
}

export interface AdminUserRow {
  id: string;
  email: string | null;
  created_at: string;
  message_count: number;
  session_count: number;
  last_seen: string | null;
  device_count: number;
}

export interface AdminSessionRow {
  session_id: string;
  first_seen: string;
  last_seen: string;
  message_count: number;
  chat_started: boolean;
  is_identified: boolean;
}

export interface AdminEventRow {
  id: string | number;
  created_at: string;
  name: string;
  session_id: string;
  user_id: string | null;
  properties: unknown;
}

export interface CatalogShape {
  name: string;
  display_name?: string;
  category?: string;
  count?: number;
  request_count?: number;
  source?: string;
  svg_front?: string;
  svg_side?: string;
  svg_top?: string;
}

export interface ShapeCatalog {
  globals?: CatalogShape[];
  user_only?: CatalogShape[];
}

/** A list field of an answer, or [] when absent or not a list. */
export function listOf<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}
