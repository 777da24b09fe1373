// The develop panel drawn as markup for tests, with its callbacks doing nothing.

import { renderToStaticMarkup } from "react-dom/server";
import { DevelopPanel } from "../panel";
import type { Photo } from "../store";
import { newToolState } from "../tools";

/** The panel for `photo` without a histogram, with the crop tool on when `cropping`. */
export function developPanelMarkup(photo: Photo, cropping = false): string {
  return renderToStaticMarkup(
    <DevelopPanel
      photo={photo}
      hist={null}
      cropping={cropping}
      setCropping={() => {}}
      aspect={null}
      setAspect={() => {}}
      tool={newToolState()}
      setTool={() => {}}
      onAddObject={() => {}}
    />,
  );
}
