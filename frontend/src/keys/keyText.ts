// A shortcut as people read it ("Ctrl+Shift+Z", "0 – 5", "P / U / X", "← →")
// read back into the key presses it stands for, so that an action's shortcut
// is written once: the shortcuts dialog shows the text and the key handler
// matches what the text says.

/** One key press a shortcut stands for. */
export interface KeyBinding {
  /** The key as a key event names it, lower-cased ("z", "arrowleft", "escape"). */
  key: string;
  /** Ctrl or ⌘ held. */
  command: boolean;
  /** Shift must be held; a binding without it does not look at Shift. */
  shift: boolean;
}

const NAMED: Readonly<Record<string, string>> = {
  Esc: "escape",
  Enter: "enter",
  Delete: "delete",
  Backspace: "backspace",
  "←": "arrowleft",
  "→": "arrowright",
  "↑": "arrowup",
  "↓": "arrowdown",
};

function pressOf(text: string): KeyBinding | null {
  const parts = text.split("+");
  const name = parts.pop() ?? "";
  if (parts.some((m) => m !== "Ctrl" && m !== "Shift")) return null;
  const key = NAMED[name] ?? ([...name].length === 1 ? name.toLowerCase() : undefined);
  return key === undefined ? null : { key, command: parts.includes("Ctrl"), shift: parts.includes("Shift") };
}

/**
 * The key presses of a shortcut text: alternatives apart by " / " or a blank,
 * and a range of single keys written "first – last". Null when some part of
 * it names no key.
 */
export function bindingsOf(text: string): KeyBinding[] | null {
  const range = /^(\S) – (\S)$/u.exec(text);
  if (range) {
    const [from, to] = [range[1].codePointAt(0)!, range[2].codePointAt(0)!];
    if (from > to) return null;
    return Array.from({ length: to - from + 1 }, (_, i) => ({ key: String.fromCodePoint(from + i).toLowerCase(), command: false, shift: false }));
  }
  const out: KeyBinding[] = [];
  for (const part of text.split(/ \/ | /)) {
    const press = part === "" ? null : pressOf(part);
    if (!press) return null;
    out.push(press);
  }
  return out;
}

/** The text a binding table is looked up by. */
export function bindingSlot(b: KeyBinding): string {
  return (b.command ? "Ctrl+" : "") + (b.shift ? "Shift+" : "") + b.key;
}
