// The shell as a page inside the application sees it, for vi.mock factories:
//
//   vi.mock("../shell/core", async () => (await import("../testing/shell")).shellCore());
//   vi.mock("../shell/path", async () => (await import("../testing/shell")).shellPath());
//   vi.mock("../shell/dialog", async () => (await import("../testing/shell")).shellDialog());
//   beforeEach(resetShell);
//
// Commands go to `invoke` and the file dialog to `open`; both answer null
// until a test says otherwise.

import { vi } from "vitest";

export const invoke = vi.fn(async (..._args: unknown[]): Promise<unknown> => null);
export const open = vi.fn(async (..._args: unknown[]): Promise<unknown> => null);

export const shellCore = () => ({ IN_APP: true, invoke: (...a: unknown[]) => invoke(...a) });
export const shellPath = () => ({ appDataDir: async () => "/home/me/.local/share/qm", appCacheDir: async () => "/c" });
export const shellDialog = () => ({ open: (...a: unknown[]) => open(...a) });

/** Forgets what the tests before told `invoke` and `open`, and what they were called with. */
export function resetShell(): void {
  invoke.mockReset();
  invoke.mockResolvedValue(null);
  open.mockReset();
}
