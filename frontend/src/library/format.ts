import type { Photo } from "../store";

/** The last non-empty part of a folder path. */
export function folderName(path: string): string {
  const parts = path.split(/[/\\]/).filter((p) => p !== "");
  return parts.length > 0 ? parts[parts.length - 1] : path;
}

export function formatSize(bytes: number): string {
  if (bytes > 1_048_576) return (bytes / 1_048_576).toFixed(1) + " MB";
  return Math.round(bytes / 1024) + " KB";
}

const RAW_TYPES: Record<string, string> = {
  sensor: "RAW (sensor data)",
  "sensor-generic": "RAW (sensor data, generic colour)",
  preview: "RAW (camera preview)",
};

/** The label and value pairs of the details panel; empty or missing values are left out. */
export function detailRows(p: Photo): [string, string][] {
  const exposure = [
    p.shutter !== undefined && p.shutter !== "" ? p.shutter + " s" : "",
    p.aperture !== undefined ? "f/" + p.aperture : "",
    p.iso !== undefined ? "ISO " + p.iso : "",
  ].filter((t) => t !== "");
  const rows: [string, string | undefined][] = [
    ["File", p.name],
    ["Type", p.raw ? (p.rawMode ? RAW_TYPES[p.rawMode] : "RAW") : undefined],
    ["Folder", p.folder],
    ["Size", p.size !== undefined ? formatSize(p.size) : undefined],
    ["Dimensions", p.width !== undefined && p.height !== undefined ? p.width + " × " + p.height : undefined],
    ["Captured", p.taken],
    ["Camera", p.camera],
    ["Lens", p.lens],
    ["Exposure", exposure.join("  ·  ")],
    ["Focal length", p.focal !== undefined ? p.focal + " mm" : undefined],
  ];
  return rows.filter((r): r is [string, string] => r[1] !== undefined && r[1] !== "");
}
