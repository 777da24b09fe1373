// Keeps a fault in one area of the window to that area: what throws while
// drawing is replaced by a one-line message, and the rest of the window works
// on. The area tries again when its retry key changes: the frame's key (the
// active photo and module, handed down through RetryKey) or its own.

import { Component, createContext } from "react";
import type { ErrorInfo, ReactNode } from "react";

/** Changes whenever the areas should try to draw again; the frame provides it. */
export const RetryKey = createContext<string>("");

export interface ErrorBoundaryProps {
  /** The area, as the message names it: "The develop panel", "This dialog". */
  area: string;
  /** A key of the area's own that retries it when it changes. */
  resetKey?: unknown;
  /** Draws the message in place of the default line (dialogs keep a way to close). */
  fallback?: (message: string) => ReactNode;
  children?: ReactNode;
}

interface State {
  /** Boxed, so that even a thrown null or undefined counts as a fault. */
  fault: { error: unknown } | null;
  /** The retry key the fault happened under; null while there is no fault. */
  at: string | null;
}

function reason(err: unknown): string {
  if (err instanceof Error) return err.message;
  return String(err);
}

/** The one-line text an area shows in place of what failed to draw. */
export function faultMessage(area: string, err: unknown): string {
  return area + " could not be shown: " + reason(err);
}

export class ErrorBoundary extends Component<ErrorBoundaryProps, State> {
  static contextType = RetryKey;
  declare context: string;
  state: State = { fault: null, at: null };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { fault: { error } };
  }

  private key(): string {
    return this.context + "\u0000" + JSON.stringify(this.props.resetKey ?? null);
  }

  componentDidCatch(_error: unknown, _info: ErrorInfo): void {
    this.setState({ at: this.key() });
  }

  componentDidUpdate(): void {
    if (this.state.at !== null && this.state.at !== this.key()) this.setState({ fault: null, at: null });
  }

  render(): ReactNode {
    if (this.state.fault === null) return this.props.children;
    const message = faultMessage(this.props.area, this.state.fault.error);
    if (this.props.fallback) return this.props.fallback(message);
    return (
      <div role="alert" title={message} className="truncate px-3 py-2 text-xs text-zinc-400">
        {message}
      </div>
    );
  }
}
