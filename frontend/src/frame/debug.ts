// The module namespaces on a window property, for poking at the running page from the inspector.
import * as backend from "../backend";
import * as render from "../export/render";
import * as masks from "../masks";
import * as objects from "../objects";
import * as sprites from "../sprites";
import * as store from "../store";
import * as subject from "../subject";

if (typeof window !== "undefined") {
  (window as unknown as { __quillmere: unknown }).__quillmere = { backend, render, store, subject, masks, objects, sprites };
}
