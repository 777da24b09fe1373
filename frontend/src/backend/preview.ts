/** Pictures of the browser preview, held in memory for the life of the page ("demo:i", "file:id"). */
export const previewFiles = new Map<string, Blob>();
