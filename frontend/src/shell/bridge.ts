// Contract: the desktop window's bridge (`window.nuvra`) for outward links and save paths,
// with the plain-browser behaviour when the page runs without it: links open in a new tab,
// and a save path cannot be picked (null), so the caller falls back to a download.

interface NativeBridge {
  open_external_url(url: string): Promise<boolean>;
  pick_save_path(defaultName?: string): Promise<string>;
}

declare global {
  interface Window {
    nuvra?: NativeBridge;
  }
}

export function hasBridge(): boolean {
  return typeof window !== "undefined" && typeof window.nuvra?.open_external_url === "function";
}

export async function openExternal(url: string): Promise<boolean> {
  if (!/^https?:\/\//i.test(url)) return false;
  if (hasBridge()) {
    try {
      return await window.nuvra!.open_external_url(url);
    } catch {
      return false;
    }
  }
  return window.open(url, "_blank", "noopener") !== null;
}

// The absolute path chosen in the system save dialog; null when cancelled or unavailable.
export async function pickSavePath(defaultName: string): Promise<string | null> {
  if (!hasBridge() || typeof window.nuvra?.pick_save_path !== "function") return null;
  try {
    const path = await window.nuvra.pick_save_path(defaultName);
    return path ? path : null;
  } catch {
    return null;
  }
}

// Every click on a link that leaves this origin goes to the system browser.
export function routeOutwardLinks(): void {
  document.addEventListener("click", (event) => {
    const link = (event.target as Element | null)?.closest?.("a[href]") as HTMLAnchorElement | null;
    if (!link || !/^https?:/i.test(link.href) || new URL(link.href).origin === location.origin) return;
    event.preventDefault();
    void openExternal(link.href);
  });
}
