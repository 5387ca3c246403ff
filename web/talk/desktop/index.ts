// Desktop context of the talk page: the host's toggle and clipboard events and the context commands.
export {
  CLIPBOARD_EVENT,
  CLIPBOARD_FRESH_MS,
  CLIPBOARD_SWITCH_EVENT,
  CONTEXT_COMMAND_LIMIT_MS,
  TOGGLE_DECISION_LIMIT_MS,
  TOGGLE_EVENT,
  activeWindowText,
  createDesktopContext,
  type DesktopContextDeps,
  type DesktopContextHost,
  type GatheredContext,
} from './desktopContext';
