// The product's name, maker and version, and the texts built from them. Every
// place that shows or sends one of them takes it from here.

/** The product's identifier in update queries and data folder names. */
export const PRODUCT = "quillmere";
/** The product's name as people read it. */
export const APP_NAME = "Quillmere";
export const VERSION = "0.12.5";
export const MAKER = "Corvandelith Technologies Inc.";
/** The maker's name without the company form, for pictures of its mark. */
export const MAKER_MARK = "Corvandelith Technologies";
/** The download server the update check asks unless a build names another. */
export const DOWNLOAD_SERVER = "https://download.corvandelith.com";
/** Where exports land on a phone, as the gallery names the place. */
export const EXPORT_PLACE = `Pictures › ${APP_NAME}`;
