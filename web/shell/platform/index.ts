// Platform tests, experiments, telemetry and push helpers.
export * from './platform';
export { getAbVariant, useAbVariant, type AbVariant } from './experiments';
export { ANALYTICS_KEY, getSessionId, SESSION_ID_KEY, track } from './telemetry';
export { isPushSupported, subscribePush, unsubscribePush } from './push';
