// The records of the update check, shared by the checker and the notice it shows.

export interface UpdateInfo {
  version: string;
  date?: string | null;
  notes: string;
  url: string | null;
  required: boolean;
  minVersion: string | null;
  requiredNote: string;
}

export interface UpdateQuery {
  product: string;
  version: string;
  platform: string;
}

export type UpdateRequest = (query: UpdateQuery) => Promise<UpdateInfo | null>;

export interface CheckStorage {
  read(): number | null;
  write(ms: number): void;
}

export type StatusListener = (text: string, latest: UpdateInfo | null) => void;

export interface UpdateChecker {
  start(): void;
  stop(): void;
  check(manual?: boolean): Promise<UpdateInfo | null>;
  status(): string;
  latest(): UpdateInfo | null;
  enabled(): boolean;
  onStatus(listener: StatusListener): () => void;
  hide(): void;
}

/** Every option defaults to the product information, the page's services and the real request. */
export interface CheckerOptions {
  product?: string;
  app?: string;
  version?: string;
  platform?: string;
  openUrl?: (url: string) => unknown;
  enabled?: boolean;
  delay?: number;
  check?: UpdateRequest;
  storage?: CheckStorage;
  now?: () => number;
  document?: Document | null;
  /** Whether the web view reports being online; an offline check ends as unknown without a request. */
  online?: () => boolean;
}
