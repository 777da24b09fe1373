// The application: its version, exit, and shell events (the mobile build's
// back button; the desktop shell never sends one).
import { invoke } from "./core";

export function getVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

export async function exit(code = 0): Promise<void> {
  await invoke("plugin:app|exit", { code });
}

export type Unlisten = () => Promise<void>;

/** Registers a back-button listener; the answer is the listener's channel id. */
export async function onBackButtonPress(handler: () => void): Promise<Unlisten> {
  const channel = { id: Math.floor(Math.random() * 2 ** 31), onmessage: handler };
  const args = { event: "back-button", handler: `__CHANNEL__:${channel.id}` };
  try {
    await invoke("plugin:app|register_listener", args);
  } catch {
    await invoke("plugin:app|registerListener", args);
  }
  return async () => {
    await invoke("plugin:app|remove_listener", { event: "back-button", channelId: channel.id });
  };
}
