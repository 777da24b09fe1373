// Shared work that several callers wait for, each of which may stop waiting:
// a thumbnail scrolled out of the grid no longer needs its subject model run.

/** Answers whether its caller still waits for the work it asked for. */
export type StillWanted = () => boolean;

/** For callers that wait until the work is done, whatever happens on screen. */
export const ALWAYS: StillWanted = () => true;

/** The failure of work skipped because, when its turn came, nobody waited for it. */
export const NOT_WANTED = "Nobody waits for this work any more.";

export function isNotWanted(err: unknown): boolean {
  return err instanceof Error && err.message === NOT_WANTED;
}

/** The job, made to fail with NOT_WANTED instead of running when nobody waits for it any more: for a queue's turn. */
export function whenWanted<T>(job: () => Promise<T>, wanted: StillWanted): () => Promise<T> {
  return () => (wanted() ? job() : Promise.reject(new Error(NOT_WANTED)));
}

/**
 * The callers of one piece of shared work. It is wanted while any of them
 * still is; once it has settled, nobody needs to be recorded any more.
 */
export class Waiters {
  private asks: StillWanted[] | null = [];

  add(ask: StillWanted): void {
    if (!this.asks) return;
    if (ask === ALWAYS) this.asks = [ALWAYS];
    else if (this.asks[0] !== ALWAYS) this.asks.push(ask);
  }

  /** Forgets the callers: the work has settled. */
  settle(): void {
    this.asks = null;
  }

  readonly wanted: StillWanted = () => this.asks === null || this.asks.some((ask) => ask());
}
