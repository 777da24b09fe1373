import { describe, expect, it } from "vitest";
import dispatcherSource from "../../../src/app/dispatcher.cpp?raw";
import { COMMAND_NAMES } from "./commands";

// The names in the backend's command table, read from its source: one
// `{"name", Runs::...` row per command.
function backendTableNames(): string[] {
  const start = dispatcherSource.indexOf("kCommands{{");
  const table = dispatcherSource.slice(start, dispatcherSource.indexOf("}};", start));
  return [...table.matchAll(/\{"([a-z_]+)",\s*Runs::/g)].map((m) => m[1]);
}

describe("the command map", () => {
  it("names exactly the commands of the backend's table, in its order", () => {
    const backend = backendTableNames();
    expect(backend.length).toBeGreaterThan(0);
    expect(COMMAND_NAMES).toEqual(backend);
  });
});
