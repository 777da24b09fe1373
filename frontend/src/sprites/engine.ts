// The two services of the subject engine that sprite building borrows: the
// engine queue with its renderer, and the matte cache. They are read from the
// subject module when they are called, so a page without them answers with the
// subject module's own message instead of failing to load.

import type { Renderer } from "../develop/renderer";
import type { PromptSet } from "../masks/types";
import * as subject from "../subject";

export type WithEngine = <T>(path: string, maxEdge: number | undefined, job: (r: Renderer) => Promise<T> | T) => Promise<T>;
export type EnsureOne = (path: string, prompts: PromptSet) => Promise<void>;

interface EngineServices {
  withEngine?: WithEngine;
  ensureOne?: EnsureOne;
  SUBJECT_UNAVAILABLE?: string;
}

const services = subject as unknown as EngineServices;

function unavailable(): Error {
  return new Error(services.SUBJECT_UNAVAILABLE ?? "Finding the subject is not available yet on this system.");
}

export const withEngine: WithEngine = (path, maxEdge, job) =>
  services.withEngine ? services.withEngine(path, maxEdge, job) : Promise.reject(unavailable());

export const ensureOne: EnsureOne = (path, prompts) =>
  services.ensureOne ? services.ensureOne(path, prompts) : Promise.reject(unavailable());
