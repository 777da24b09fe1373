// The services of the subject engine that sprites and the cut-out dialog
// borrow: the engine queue with its renderer, the matte cache and taps. They
// are read from the subject module when they are called, so a page without
// them answers with a clear message instead of failing to load.

import type { Renderer } from "../develop/renderer";
import type { PromptSet } from "../masks/types";
import * as subject from "../subject";

export type WithEngine = <T>(path: string, maxEdge: number | undefined, job: (r: Renderer) => Promise<T> | T) => Promise<T>;
export type EnsureOne = (path: string, prompts: PromptSet) => Promise<void>;
export type ApplyTap = (path: string, prompts: PromptSet, x: number, y: number, keep: boolean) => Promise<PromptSet>;

interface EngineServices {
  withEngine?: WithEngine;
  ensureOne?: EnsureOne;
  applyTap?: ApplyTap;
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

export const applyTap: ApplyTap = (path, prompts, x, y, keep) =>
  services.applyTap ? services.applyTap(path, prompts, x, y, keep) : Promise.reject(unavailable());
