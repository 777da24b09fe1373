export { ErrorBoundary, RetryKey, faultMessage } from "./ErrorBoundary";
export { FlagBadges } from "./FlagBadges";
export { LazyThumb } from "./LazyThumb";
export { Modal } from "./Modal";
export { Section } from "./Section";
export { Slider, sliderText } from "./Slider";
export { Stars, starClick } from "./Stars";
