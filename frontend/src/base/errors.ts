// One text for anything thrown or rejected: an Error, a command's failure
// answer ({ message }), or a bare string from the backend.

/**
 * The message a person should read for err: its message when that is a
 * non-empty string, a plain number or flag message as text, and otherwise what
 * the value prints as (an Error without a message prints its name).
 */
export function errorText(err: unknown): string {
  const message = typeof err === "object" && err !== null ? (err as { message?: unknown }).message : undefined;
  if (typeof message === "string" && message !== "") return message;
  if (typeof message === "number" || typeof message === "boolean" || typeof message === "bigint") return String(message);
  return String(err);
}
