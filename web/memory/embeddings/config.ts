// Where the embeddings worker takes the model files from.

/**
 * The model host: VORA_MODEL_HOST at build time (a mirror laid out like the model hub:
 * "<host>/<model>/resolve/<revision>/<file>"), otherwise "/models/" on the front end's own
 * origin. Never the public hub: the model is served by us or by a host the deployment names.
 */
export function modelHost(origin: string): string {
  const configured = (import.meta.env as Record<string, string | undefined>).VORA_MODEL_HOST ?? '';
  const host = configured.trim() || '/models/';
  const url = new URL(host, origin).href;
  return url.endsWith('/') ? url : `${url}/`;
}
