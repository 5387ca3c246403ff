// Navigates the whole page to an address (kept apart so tests can observe it).

export function leavePage(url: string): void {
  window.location.assign(url);
}
