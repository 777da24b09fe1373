import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

function Frame() {
  return <main className="app-frame">Quillmere</main>;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Frame />
  </StrictMode>,
);
