export { ErrorBoundary, RetryKey, faultMessage } from "./ErrorBoundary";
export { Modal } from "./Modal";
export { Section } from "./Section";
export { Slider, sliderText } from "./Slider";
export { Stars, starClick } from "./Stars";
export { dialogOpen } from "./Modal";
