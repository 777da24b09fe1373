export { DetailsPanel } from "./DetailsPanel";
export { FilterBar } from "./FilterBar";
export { FoldersSidebar } from "./FoldersSidebar";
export { PhotoGrid, PhotoTile } from "./PhotoGrid";
export { detailRows, folderName, formatSize } from "./format";
export { FlagBadges } from "./FlagBadges";
export { LazyThumb } from "./LazyThumb";
export { rowsShown, scrollToShow } from "./gridRows";
export type { GridLayout } from "./gridRows";
