// Stands in for the thumbnail maker in harness pages: records which photos
// were asked for and answers a tiny picture at once.
const PIXEL =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";

export const requested: string[] = [];
(window as unknown as Record<string, unknown>).__thumbs = requested;

export async function thumbFor(photo: { id: string }): Promise<string> {
  requested.push(photo.id);
  return PIXEL;
}

/** The stand-in's pictures never fail for a device reset, so nothing waits for the device. */
export function whenDeviceBack(_listener: () => void): () => void {
  return () => {};
}
