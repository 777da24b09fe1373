// Stand-ins for the backend modules, for vi.mock factories:
//
//   vi.mock("../backend/catalog", async () => (await import("../testing/backend")).quietCatalog());
//
// The quiet catalog holds nothing and stores nothing; the subject models are
// missing, as in the browser preview. A test lays its own answers over either.

import { vi } from "vitest";

export const MODELS_MISSING = "The subject model is not available in this preview.";

/** The catalog module with no catalog, no mattes and no models. */
export function quietCatalog(over: Record<string, unknown> = {}): Record<string, unknown> {
  // The bytes follow whatever a test makes the text answer.
  const loadCatalog = vi.fn(async (): Promise<string | null> => null);
  return {
    loadCatalog,
    loadCatalogBackup: vi.fn(async () => null),
    loadCatalogBytes: vi.fn(async () => {
      const text = await loadCatalog();
      return text === null ? null : new TextEncoder().encode(text);
    }),
    // The bytes arrive in one piece.
    loadCatalogArriving: vi.fn(async () => {
      const text = await loadCatalog();
      if (text === null) return null;
      const bytes = new TextEncoder().encode(text);
      return { length: bytes.length, chunks: new Blob([bytes]).stream() };
    }),
    saveCatalog: vi.fn(async () => undefined),
    setAsideCatalog: vi.fn(async () => ""),
    forgetCopies: vi.fn(),
    matteGet: vi.fn(async () => null),
    mattePut: vi.fn(async () => undefined),
    modelBytes: vi.fn(async () => {
      throw new Error(MODELS_MISSING);
    }),
    openLink: vi.fn(),
    ...over,
  };
}

/** The bridge of a page outside the application; commands answer nothing unless a test says what they answer. */
export function quietBridge(over: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    IN_APP: false,
    ANDROID: false,
    CHROMEBOOK: false,
    HAS_SUBJECT: true,
    filesPlugin: vi.fn(),
    headerPath: String,
    invokeCommand: vi.fn(),
    ...over,
  };
}
