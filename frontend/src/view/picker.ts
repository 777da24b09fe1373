// Applying a colour picked on the photo to the selected brightness or colour part.

import { edit, toast } from "../store";
import type { Photo } from "../store";
import type { ToolState } from "../tools";
import { pickOutcome } from "../masks";
import type { RefColour } from "../masks";

/** True when the pick changed the selected part; a grey spot under the colour picker only shows a message. */
export function pickFromPhoto(photo: Photo, tool: ToolState, ref: RefColour): boolean {
  const o = pickOutcome(photo.edits.masks ?? [], tool, ref);
  if (!o) return false;
  if (o.message) {
    toast(o.message);
    return false;
  }
  if (!o.masks || !o.label) return false;
  edit(photo.id, { masks: o.masks }, o.label);
  return true;
}
