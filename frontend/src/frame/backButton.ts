import { useEffect, useRef } from "react";
import { ANDROID } from "../backend";
import { exit, onBackButtonPress } from "../shell/app";
import * as store from "../store";
import { clearTool } from "../tools";
import type { Workspace } from "./workspace";

/** What the back button is judged against; read at each press. */
export interface BackState {
  inDevelop: boolean;
  dialog: string | null;
  ws: Workspace;
}

/** Android's back button closes what is open, steps back from Develop, then leaves the app. */
export function useBackButton(now: BackState): void {
  const latest = useRef(now);
  latest.current = now;
  useEffect(() => {
    if (!ANDROID) return;
    let unlisten: (() => Promise<void>) | null = null;
    let gone = false;
    onBackButtonPress(() => {
      const now = latest.current;
      if (document.querySelector(".cv-about-back") || now.dialog !== null) {
        document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
      } else if (now.inDevelop && (now.ws.cropping || now.ws.tool.id !== null)) {
        now.ws.setCropping(false);
        now.ws.setTool(clearTool(now.ws.tool));
      } else if (now.inDevelop) {
        store.setModule("library");
      } else {
        void exit(0);
      }
    }).then(
      (u) => {
        if (gone) void u().catch(() => undefined);
        else unlisten = u;
      },
      () => undefined,
    );
    return () => {
      gone = true;
      if (unlisten) void unlisten().catch(() => undefined);
    };
  }, []);
}
