import { describe, expect, it } from "vitest";
import { errorText } from "./errors";

describe("errorText", () => {
  it.each([
    ["an Error", new Error("The file is damaged."), "The file is damaged."],
    ["a backend failure string", "No such file or directory (os error 2)", "No such file or directory (os error 2)"],
    ["a command's failure answer", { message: "Not a folder." }, "Not a folder."],
    ["a numeric message", { message: 404 }, "404"],
    ["an Error without a message", new TypeError(""), "TypeError"],
    ["an answer with an empty message", { message: "" }, "[object Object]"],
    ["an object without a message", { code: 3 }, "[object Object]"],
    ["null", null, "null"],
    ["undefined", undefined, "undefined"],
  ])("reads %s", (_name, err, text) => {
    expect(errorText(err)).toBe(text);
  });
});
