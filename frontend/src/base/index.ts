// The floor of the front end: texts every layer shares and nothing imports below.
export { errorText } from "./errors";
export { APP_NAME, DOWNLOAD_SERVER, EXPORT_PLACE, MAKER, MAKER_MARK, PRODUCT, VERSION } from "./product";
export { ALWAYS, NOT_WANTED, Waiters, isNotWanted, whenWanted, type StillWanted } from "./waiters";
