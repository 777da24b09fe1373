// The product's name and pictures as the frame shows them.

import { APP_NAME, MAKER, MAKER_MARK } from "../base";
import { showAbout } from "./about";
import logoUrl from "./cv-logo.svg";
import productIcon from "./favicon.svg?raw";

const svg = (body: string) => "data:image/svg+xml;utf8," + encodeURIComponent(body);

const ICON = svg(productIcon);

const MARK = svg(
  `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">` +
    `<circle cx="32" cy="32" r="30" fill="#012B4A" stroke="#E2C27C" stroke-width="3"/>` +
    `<path d="M42 20a15 15 0 1 0 0 24" fill="none" stroke="#E2C27C" stroke-width="5" stroke-linecap="round"/>` +
    `</svg>`,
);

export function AppIcon({ className = "h-12 w-12 md:h-20 md:w-20" }: { className?: string }) {
  return <img src={ICON} alt={APP_NAME} draggable={false} className={"shrink-0 " + className} />;
}

export function AboutButton({ className = "" }: { className?: string }) {
  return (
    <button
      type="button"
      className={"shrink-0 cursor-pointer transition hover:opacity-80 " + className}
      title={"About " + APP_NAME + " · " + MAKER}
      aria-label={"About " + APP_NAME + ", " + MAKER}
      onClick={() => void showAbout({ app: APP_NAME })}
    >
      <img
        src={MARK}
        alt={MAKER_MARK}
        draggable={false}
        className="h-12 w-12 drop-shadow-[0_4px_14px_rgba(0,0,0,.5)] md:h-20 md:w-20"
      />
    </button>
  );
}

export function BrandFooter({ className = "" }: { className?: string }) {
  return (
    <div className={"flex justify-center " + className}>
      <img
        src={logoUrl}
        alt={MAKER_MARK}
        draggable={false}
        className="h-12 w-auto drop-shadow-[0_4px_14px_rgba(0,0,0,.5)]"
      />
    </div>
  );
}
