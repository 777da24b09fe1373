import { LABEL_COLOURS } from "../store";
import type { Photo } from "../store";

export function FlagBadges({ photo }: { photo: Pick<Photo, "flag" | "label"> }) {
  return (
    <>
      {photo.flag === 1 ? (
        <span className="text-[11px] text-pick" title="Pick">
          ⚑
        </span>
      ) : null}
      {photo.flag === -1 ? (
        <span className="text-[11px] text-reject" title="Rejected">
          ✕
        </span>
      ) : null}
      {photo.label ? (
        <span
          className="inline-block h-[10px] w-[10px] rounded-full"
          style={{ background: LABEL_COLOURS[photo.label] }}
          title={photo.label}
        />
      ) : null}
    </>
  );
}
