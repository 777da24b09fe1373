// Thumbnails of catalog photos for the grid and the details panel: the edited
// render of each photo, or its base thumbnail while it is unedited.
export { thumbFor, whenDeviceBack } from "../export/render";
