// A sign-in made before the dashboard asked for a permission still works for everything else;
// the features that need the missing permission would only meet Twitch's refusal. So the
// connection check compares what Twitch granted with what the dashboard asks for, and a banner
// says what will not work and offers to connect again.

import { TWITCH_SCOPES } from "../../twitch/authorizationConstants";

export const SCOPE_BANNER_ID = "twitch-scope-banner";

// What a user loses without the permission, in their words; a permission not named here is
// shown by its Twitch name.
const FEATURE_OF_SCOPE: Record<string, string> = {
  "moderator:manage:unban_requests": "answering unban requests",
  "moderator:read:unban_requests": "unban requests",
  "moderator:manage:shield_mode": "Shield Mode",
  "moderator:manage:blocked_terms": "blocked terms",
  "moderator:read:blocked_terms": "blocked terms",
  "moderator:manage:banned_users": "bans and timeouts",
  "moderator:manage:warnings": "warnings",
  "moderator:manage:chat_messages": "deleting messages",
  "moderator:manage:chat_settings": "the chat modes",
  "moderator:manage:automod": "held messages",
};

export function missingScopes(granted: unknown): string[] {
  const have = new Set(Array.isArray(granted) ? granted.filter((scope): scope is string => typeof scope === "string") : []);
  return TWITCH_SCOPES.filter((scope) => !have.has(scope));
}

export function describeMissingScopes(missing: readonly string[]): string {
  const features = [...new Set(missing.map((scope) => FEATURE_OF_SCOPE[scope] ?? scope))];
  const listed = features.length > 1 ? `${features.slice(0, -1).join(", ")} and ${features.at(-1)}` : (features[0] ?? "");
  return `This Twitch sign-in was made before the dashboard used ${listed}; Twitch refuses them until you connect again.`;
}

// Shows the banner for what is missing, or hides it when nothing is. Its CONNECT AGAIN starts
// the same authorization as Connect.
export function showMissingScopes(missing: readonly string[]): void {
  const banner = document.getElementById(SCOPE_BANNER_ID);
  const reason = document.getElementById("twitch-scope-banner-reason");
  if (!banner || !reason) return;
  reason.textContent = missing.length > 0 ? describeMissingScopes(missing) : "";
  banner.classList.toggle("hidden", missing.length === 0);
}
