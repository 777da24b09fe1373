import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../backend/catalog", async () => (await import("../testing/backend")).quietCatalog());

import * as io from "../backend/catalog";
import * as store from "./index";
import { testPhoto } from "../testing/photos";

const saveCatalog = vi.mocked(io.saveCatalog);

/** A save the test finishes by hand: `finish` resolves it, `fail` rejects it. */
function heldSave() {
  let finish = () => {};
  let fail = (_: unknown) => {};
  saveCatalog.mockImplementationOnce(
    () =>
      new Promise<void>((resolve, reject) => {
        finish = resolve;
        fail = reject;
      }),
  );
  return { finish: () => finish(), fail: (err: unknown) => fail(err) };
}

/** Whether `promise` has settled once pending callbacks have run. */
async function settled(promise: Promise<unknown>): Promise<boolean> {
  let done = false;
  void promise.then(
    () => (done = true),
    () => (done = true),
  );
  await vi.advanceTimersByTimeAsync(0);
  return done;
}

const savedRating = async (call: number) => {
  const sent = saveCatalog.mock.calls[call][0];
  return JSON.parse(typeof sent === "string" ? sent : await sent.text()).photos[0].rating;
};

beforeEach(() => {
  vi.useFakeTimers();
  store.resetStoreForTests();
  vi.clearAllMocks();
  store.addPhotos([testPhoto("a", { folder: "/p" })]);
});
afterEach(() => {
  vi.useRealTimers();
});

describe("writing the pending save before the window closes", () => {
  it("writes a scheduled save at once, ends when it is written, and leaves nothing for the timer", async () => {
    store.setRating(["a"], 3);
    const save = heldSave();
    const written = store.writePendingSave();
    expect(await settled(written)).toBe(false);
    expect(saveCatalog).toHaveBeenCalledTimes(1);
    expect(await savedRating(0)).toBe(3);
    save.finish();
    expect(await settled(written)).toBe(true);
    await vi.advanceTimersByTimeAsync(store.SAVE_DELAY_MS * 2);
    expect(saveCatalog).toHaveBeenCalledTimes(1);
  });

  it("waits for a save that is under way, and answers at once when nothing is", async () => {
    await vi.advanceTimersByTimeAsync(store.SAVE_DELAY_MS);
    expect(await settled(store.writePendingSave())).toBe(true);
    expect(saveCatalog).toHaveBeenCalledTimes(1);

    store.setRating(["a"], 5);
    const save = heldSave();
    await vi.advanceTimersByTimeAsync(store.SAVE_DELAY_MS);
    expect(saveCatalog).toHaveBeenCalledTimes(2);
    const written = store.writePendingSave();
    expect(await settled(written)).toBe(false);
    save.finish();
    expect(await settled(written)).toBe(true);
    expect(saveCatalog).toHaveBeenCalledTimes(2);
  });

  it("ends when the save fails, which is reported as any failed save", async () => {
    store.setRating(["a"], 2);
    const save = heldSave();
    const written = store.writePendingSave();
    await settled(written);
    save.fail("disk full");
    expect(await settled(written)).toBe(true);
    expect(store.getState().toast).toBe("Could not save the catalog: disk full");
  });
});

describe("saves one at a time", () => {
  // The backend writes saves in the order their bodies arrive: an older
  // catalog sent beside a newer one could land last and undo the change.
  it("sends no save while one is being written, then sends the state as it is by then", async () => {
    store.setRating(["a"], 1);
    const first = heldSave();
    await vi.advanceTimersByTimeAsync(store.SAVE_DELAY_MS);
    expect(saveCatalog).toHaveBeenCalledTimes(1);

    store.setRating(["a"], 2);
    await vi.advanceTimersByTimeAsync(store.SAVE_DELAY_MS);
    store.setRating(["a"], 3);
    await vi.advanceTimersByTimeAsync(store.SAVE_DELAY_MS * 3);
    expect(saveCatalog).toHaveBeenCalledTimes(1);

    const second = heldSave();
    const written = store.writePendingSave();
    first.finish();
    await vi.advanceTimersByTimeAsync(0);
    expect(saveCatalog).toHaveBeenCalledTimes(2);
    expect(await savedRating(1)).toBe(3);
    expect(await settled(written)).toBe(false);
    second.finish();
    expect(await settled(written)).toBe(true);
    await vi.advanceTimersByTimeAsync(store.SAVE_DELAY_MS * 2);
    expect(saveCatalog).toHaveBeenCalledTimes(2);
  });

  it("leaves a change whose delay is still running when the save before it ends to that delay", async () => {
    store.setRating(["a"], 1);
    const first = heldSave();
    await vi.advanceTimersByTimeAsync(store.SAVE_DELAY_MS);
    store.setRating(["a"], 2);
    await vi.advanceTimersByTimeAsync(store.SAVE_DELAY_MS);
    store.setRating(["a"], 3);
    await vi.advanceTimersByTimeAsync(store.SAVE_DELAY_MS / 2);
    first.finish();
    await vi.advanceTimersByTimeAsync(0);
    expect(saveCatalog).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(store.SAVE_DELAY_MS / 2);
    expect(saveCatalog).toHaveBeenCalledTimes(2);
    expect(await savedRating(1)).toBe(3);
  });

  it("goes on after a save that failed", async () => {
    store.setRating(["a"], 4);
    const first = heldSave();
    await vi.advanceTimersByTimeAsync(store.SAVE_DELAY_MS);
    store.setRating(["a"], 5);
    await vi.advanceTimersByTimeAsync(store.SAVE_DELAY_MS);
    first.fail("disk full");
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().toast).toBe("Could not save the catalog: disk full");
    expect(saveCatalog).toHaveBeenCalledTimes(2);
    expect(await savedRating(1)).toBe(5);
  });
});
