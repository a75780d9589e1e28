// The Helix objects the operations hand back as Twitch sent them. Only the fields callers rely
// on are named; everything else Twitch sends is carried along untouched.

export type HelixObject = Record<string, unknown>;

export interface HelixAnswer<T = HelixObject> {
  data?: T[];
  pagination?: { cursor?: string };
  total?: unknown;
}

export interface HelixStream extends HelixObject {
  id?: string;
  user_id?: string;
  user_login?: string;
  user_name?: string;
  game_id?: string;
  game_name?: string;
  type?: string;
  title?: string;
  language?: string;
  viewer_count?: number;
  started_at?: string;
  tags?: string[];
}

// What `fetchStreamInfo` answers for a channel that is not live.
export interface OfflineStream {
  live: false;
}

export interface HelixChannel extends HelixObject {
  broadcaster_id?: string;
  broadcaster_login?: string;
  broadcaster_name?: string;
  broadcaster_language?: string;
  game_id?: string;
  game_name?: string;
  title?: string;
  tags?: string[];
  content_classification_labels?: string[];
  is_branded_content?: boolean;
}

export interface HelixUser extends HelixObject {
  id?: string;
  login?: string;
  display_name?: string;
  profile_image_url?: string;
  created_at?: string;
}

export interface HelixChatter extends HelixObject {
  user_id?: string;
  user_login?: string;
  user_name?: string;
}

export interface HelixModerator extends HelixObject {
  user_id?: string;
  user_login?: string;
  user_name?: string;
}

export type HelixVip = HelixModerator;

export interface HelixFollower extends HelixObject {
  user_id?: string;
  user_login?: string;
  user_name?: string;
  followed_at?: string;
}

export interface HelixSubscription extends HelixObject {
  user_id?: string;
  user_login?: string;
  user_name?: string;
  tier?: string;
  is_gift?: boolean;
}

export interface HelixChatSettings extends HelixObject {
  broadcaster_id?: string;
  emote_mode?: boolean;
  follower_mode?: boolean;
  follower_mode_duration?: number | null;
  slow_mode?: boolean;
  slow_mode_wait_time?: number | null;
  subscriber_mode?: boolean;
  unique_chat_mode?: boolean;
}

export interface ModeratedChannel {
  broadcasterId: string;
  // The channel's login, lower case: the name every request about the channel takes.
  broadcasterName: string;
  // The name as Twitch shows it, for display only.
  displayName: string;
}

export interface LookedUpUser {
  id: string;
  login: string;
  displayName: string;
}

export interface StartedRaid {
  toBroadcasterId: string;
  createdAt: string;
}

export interface ActiveRaidStatus {
  toBroadcasterId: string;
  toBroadcasterLogin: string;
  toBroadcasterName: string;
  viewerCount: number | null;
  createdAt: string;
}
