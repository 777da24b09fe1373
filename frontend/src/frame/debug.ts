// The module namespaces on a window property, for poking at the running page from the inspector.
import * as backend from "../backend";
import * as render from "../export";
import * as masks from "../masks";
import * as objects from "../objects";
import * as store from "../store";
import * as subject from "../subject";

if (typeof window !== "undefined") {
  // Sprites live with the objects now, and importing with the store; the old keys stay for scripts that use them.
  const backendWithImport = { ...backend, samplePhotos: store.samplePhotos };
  (window as unknown as { __quillmere: unknown }).__quillmere = {
    backend: backendWithImport, render, store, subject, masks, objects, sprites: objects,
  };
}
