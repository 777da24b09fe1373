// Photos of a large catalog arrive from the reader's workers with their two
// bulky fields, the settings and the snapshots, still as JSON text: most of a
// catalog's bytes are brush strokes and copies of settings, and parsing all
// of them on the page's thread was most of the wait before the grid showed.
// Such a field is parsed the first time something reads it (a tile on screen,
// the photo in Develop, a save that writes it out); until then whether the
// photo is edited is known from the worker, which judged the record itself.

/** Whether a photo whose settings are still text is edited, as the worker judged it. */
const editedAsRead = new WeakMap<object, boolean>();

/**
 * Makes `record[key]` the value of `text`, parsed when first read. The field
 * keeps its place among the record's keys, so the record's JSON text is the
 * one it was read from; setting it replaces the value as on a plain field.
 */
export function deferField(record: object, key: string, text: string): void {
  let source: string | null = text;
  let value: unknown;
  Object.defineProperty(record, key, {
    enumerable: true,
    configurable: true,
    get() {
      if (source !== null) {
        value = JSON.parse(source);
        source = null;
      }
      return value;
    },
    set(next: unknown) {
      source = null;
      value = next;
      editedAsRead.delete(record);
    },
  });
}

/** Notes how the worker judged a photo whose settings are deferred. */
export function noteEdited(photo: object, edited: boolean): void {
  editedAsRead.set(photo, edited);
}

/** The worker's judgement of whether `photo` is edited, when its settings were deferred; undefined otherwise. */
export function editedAsJudged(photo: object): boolean | undefined {
  return editedAsRead.get(photo);
}
