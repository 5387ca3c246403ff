// Reloads the page (kept apart so tests can observe it).

export function reloadPage(): void {
  window.location.reload();
}
