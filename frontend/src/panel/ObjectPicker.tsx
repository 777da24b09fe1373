// The "Add an object" dialog: choose the photo that holds the object, whose
// main subject then goes into the photo open in Develop.

import { useState } from "react";
import { ensureObjects, FULL_TEXT, MAX_ADDED, objectTool, pickerPhotos, pictureSize, placedObject } from "../objects";
import { errorText } from "../base";
import { edit, getState, photoById, toast, useStore } from "../store";
import { holdWork, landTool } from "../subject";
import type { Photo } from "../store";
import type { SetTool, ToolState } from "../tools";
import { LazyThumb } from "../library";
import { Modal } from "../widgets";

export interface ObjectPickerProps {
  into: Photo;
  onClose: () => void;
  onPick: (photo: Photo) => void;
}

/**
 * Adds the source photo's subject to the photo as a new object and selects it
 * for placing. The object is cut out first and enters the settings only once
 * its sprite is made: an object that cannot be cut out changes nothing.
 */
export function addObject(photo: Photo, source: Photo, tool: ToolState, setTool: SetTool): Promise<void> {
  const list = photo.edits.objects ?? [];
  if (list.length >= MAX_ADDED) {
    toast(FULL_TEXT);
    return Promise.resolve();
  }
  const [W, H] = pictureSize(photo);
  const o = placedObject(photo.edits, W, H, source);
  const open = getState().activeId;
  const release = holdWork(photo.path, "cutting");
  return ensureObjects(photo.path, { ...photo.edits, objects: [o] })
    .then(
      () => {
        // The object joins the objects the photo has when its sprite is ready; a photo removed meanwhile gets nothing.
        const now = photoById(photo.id)?.edits.objects;
        if (!now) return;
        if (now.length >= MAX_ADDED) return toast(FULL_TEXT);
        edit(photo.id, { objects: [...now, o] }, "Add " + o.name);
        // Selecting it changes only what the selection needs; the tint and the brush stay as the user left them meanwhile.
        if (getState().activeId === open) setTool((current) => landTool(tool, { ...objectTool(tool, o.id), erase: false }, current));
      },
      (err: unknown) => toast(errorText(err)),
    )
    .finally(release);
}

export function ObjectPicker({ into, onClose, onPick }: ObjectPickerProps) {
  const photos = useStore((s) => s.photos);
  const [search, setSearch] = useState("");
  const shown = pickerPhotos(photos, search);
  return (
    <Modal title="Add an object" onClose={onClose}>
      <p className="mb-3">
        Choose the photo the object is in, for example your shot of a bird. Its main subject is cut out and placed into{" "}
        <span className="text-zinc-100">{into.name}</span>, where you can move, size and turn it. A picture that is already see-through around its subject
        (PNG or WebP) is used as it is.
      </p>
      <input
        type="search"
        className="mb-3 w-full"
        placeholder="Search by name or keyword"
        aria-label="Search photos"
        value={search}
        onChange={(e) => setSearch(e.currentTarget.value)}
      />
      {shown.length === 0 ? (
        <p className="text-zinc-500">No photo matches. Import the photo that holds the object into the Library first.</p>
      ) : (
        <div className="grid grid-cols-3 gap-2 sm:grid-cols-4">
          {shown.map((p) => (
            <button key={p.id} type="button" className="flex min-w-0 flex-col gap-1 rounded-md p-1 hover:bg-white/5" title={p.name} onClick={() => onPick(p)}>
              <LazyThumb photo={p} className="h-20 w-full" />
              <span className="truncate text-[11px] text-zinc-300">{p.name}</span>
            </button>
          ))}
        </div>
      )}
    </Modal>
  );
}
