import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./frame/App";
import { ErrorBoundary } from "./widgets";

// The frame's areas keep their own faults; this last line only catches one in the frame itself.
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ErrorBoundary area="The window">
      <App />
    </ErrorBoundary>
  </StrictMode>,
);
