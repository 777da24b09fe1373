// The shell's folder resolver: 14 is the application-data folder, 16 the
// application-cache folder.
import { invoke } from "./core";

export const APP_DATA = 14;
export const APP_CACHE = 16;

export function appDataDir(): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", { directory: APP_DATA });
}

export function appCacheDir(): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", { directory: APP_CACHE });
}
