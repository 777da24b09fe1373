// Every backend command with its arguments and answer, one entry per row of
// the backend's command table (src/app/dispatcher.cpp). Named-argument
// commands take a JSON object; byte commands take the bytes as the body and
// their parameters as "x-" headers, and answer the path written.

/** The bytes sent as a byte command's body. */
export type CommandBytes = Uint8Array | ArrayBuffer | Blob;
/** A byte answer as the shell hands it over; `answerBytes` turns it into a Uint8Array. */
export type ByteAnswer = ArrayBuffer | Uint8Array | number[];

/** One entry of the scan's answer: the photo's path and what was read of it (null when unknown). */
export type ScannedFile = Record<string, unknown> & { path: string };
export interface ScanAnswer {
  files: ScannedFile[];
  rawSkipped: number;
}

interface Named<Args, Answer> {
  args: Args;
  answer: Answer;
}
interface WithBytes<Headers, Answer> {
  args: CommandBytes;
  headers: Headers;
  answer: Answer;
}
type NoArgs = Record<string, never>;
/** Paths travel percent-encoded (`headerPath`), numbers as decimal text. */
type PathHeader = { "x-path": string };

export interface Commands {
  scan: Named<{ paths: string[]; recursive: boolean }, ScanAnswer>;
  thumbnail: Named<{ path: string; size: number }, ByteAnswer>;
  load_raw: Named<{ path: string; maxEdge: number }, ByteAnswer>;
  load_pixels: Named<{ path: string }, ByteAnswer>;
  read_file: Named<{ path: string }, ByteAnswer>;
  model_file: Named<{ name: string }, ByteAnswer>;
  write_file: WithBytes<PathHeader, string>;
  write_tiff: WithBytes<PathHeader & { "x-width": string; "x-height": string }, string>;
  write_export: WithBytes<
    PathHeader & {
      "x-format": string;
      "x-kind": string;
      "x-meta": string;
      "x-width": string;
      "x-height": string;
      "x-source"?: string;
      "x-quality"?: string;
    },
    string
  >;
  /** With `bytes` the file comes as bytes rather than as one JSON string. */
  load_catalog: Named<{ bytes?: boolean }, string | ByteAnswer | null>;
  /** The document as the raw body; the backend also takes it as the named argument "json". */
  save_catalog: WithBytes<Record<string, never>, null>;
  upload_chunk: Named<{ id: string; data: string }, null>;
  matte_get: Named<{ key: string }, ByteAnswer>;
  matte_put: WithBytes<{ "x-key": string }, null>;
  open_url: Named<{ url: string }, null>;
  forget_copies: Named<{ paths: string[] }, number>;
}

export type CommandName = keyof Commands;
export type CommandAnswer<N extends CommandName> = Commands[N]["answer"];
/** The arguments after the name: the JSON object (optional when it may be empty), or the body and headers. */
export type CommandCall<N extends CommandName> = Commands[N] extends { headers: infer H }
  ? [body: CommandBytes, headers: H]
  : NoArgs extends Commands[N]["args"]
    ? [args?: Commands[N]["args"]]
    : [args: Commands[N]["args"]];

/** The "x-" headers of a byte command. */
export type CommandHeaders<N extends CommandName> = Commands[N] extends { headers: infer H } ? H : never;

const names: { [N in CommandName]: true } = {
  scan: true,
  thumbnail: true,
  load_raw: true,
  load_pixels: true,
  read_file: true,
  model_file: true,
  write_file: true,
  write_tiff: true,
  write_export: true,
  load_catalog: true,
  save_catalog: true,
  upload_chunk: true,
  matte_get: true,
  matte_put: true,
  open_url: true,
  forget_copies: true,
};

/** Every command's name, in the backend table's order. */
export const COMMAND_NAMES = Object.keys(names) as CommandName[];
