// Fixed values of the authorization-code flow with Twitch's identity service.

export { DEFAULT_REDIRECT_URI } from "./twitchCredentials";

// Every permission the dashboard's features need, in the order the authorization page lists them.
// Each is in Twitch's current scope list: Twitch refuses the whole authorization when one scope
// is not (the follow-editing scope went with its endpoints). The follow-reading scope is not
// asked for either: no feature reads the user's own followed channels.
export const TWITCH_SCOPES = [
  "channel:manage:moderators",
  "channel:manage:vips",
  "channel:read:vips",
  "channel:manage:raids",
  "channel:read:subscriptions",
  "channel:manage:broadcast",
  "moderator:read:chatters",
  "moderator:read:followers",
  "moderator:read:chat_settings",
  "moderator:manage:chat_settings",
  "moderator:manage:banned_users",
  "channel:moderate",
  "user:read:moderated_channels",
  "user:read:chat",
  "user:bot",
  "channel:bot",
  "user:write:chat",
  "moderator:manage:chat_messages",
  "moderator:manage:warnings",
  "moderator:manage:automod",
  "moderator:read:moderators",
  // With the two above and the chat-message, chat-settings, banned-user and warning scopes,
  // what Twitch asks of `channel.moderate`: how a moderator hears of bans and other actions.
  "moderator:read:blocked_terms",
  "moderator:read:unban_requests",
  "moderator:read:vips",
  // Answering unban requests, turning Shield Mode on and off, and keeping the blocked-term list.
  "moderator:manage:unban_requests",
  "moderator:manage:shield_mode",
  "moderator:manage:blocked_terms",
] as const;

// Used when a token answer carries no lifetime: Twitch's user tokens last about four hours.
export const ASSUMED_TOKEN_LIFETIME_SECONDS = 14_400;

// A token closer than this to its expiry is renewed before it is used.
export const RENEWAL_THRESHOLD_SECONDS = 300;

export const PENDING_STATE_KEY = "twitch_oauth_state";

export const AUTH_WINDOW_LABEL_PREFIX = "twitch-auth";
export const AUTH_WINDOW_TITLE = "Twitch Authorization";
export const AUTH_WINDOW_WIDTH = 600;
export const AUTH_WINDOW_HEIGHT = 750;
export const AUTH_POPUP_NAME = "twitch_oauth_popup";

export const OAUTH_CHANNEL_NAME = "mirvak_oauth";
export const OAUTH_COMPLETE_MESSAGE = "oauth_complete";
