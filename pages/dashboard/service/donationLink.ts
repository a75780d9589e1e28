// The donation badge under the header. The link comes from the service and ends up in an
// anchor, so only a web address is ever shown.

import { getSetting } from "../../store/settingsStore";
import { isWebAddress } from "./externalLinks";

export const DONATION_LINK_KEY = "mirvak_paypal_link";

export function showDonationLink(link: unknown): void {
  const badge = document.getElementById("paypal-donation-badge");
  const anchor = document.getElementById("paypal-donation-link");
  if (!badge || !(anchor instanceof HTMLAnchorElement)) return;
  const address = typeof link === "string" ? link.trim() : "";
  if (!address || !isWebAddress(address)) {
    badge.classList.add("hidden");
    return;
  }
  anchor.href = address;
  badge.classList.remove("hidden");
}

export async function showCachedDonationLink(): Promise<void> {
  const link = await getSetting(DONATION_LINK_KEY, "");
  if (link) showDonationLink(link);
}
