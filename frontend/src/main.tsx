import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { askCatalogEarly } from "./backend";
import { App } from "./frame/App";
import { ErrorBoundary } from "./widgets";

performance.mark("qm modules run");
// The catalog of a large library takes a while to come across: it travels while the page sets itself up.
askCatalogEarly();

// The frame's areas keep their own faults; this last line only catches one in the frame itself.
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ErrorBoundary area="The window">
      <App />
    </ErrorBoundary>
  </StrictMode>,
);
