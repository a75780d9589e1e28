// Types of the fake Twitch for the TypeScript page tests (the fake itself is plain JavaScript so
// end-to-end scripts and benchmarks can run it with node alone).

export interface FakeUser {
  id: string;
  login: string;
  display_name: string;
  type: string;
  broadcaster_type: string;
  description: string;
  profile_image_url: string;
  offline_image_url: string;
  view_count: number;
  created_at: string;
  [member: string]: unknown;
}

export interface FakeClient {
  clientId: string;
  clientSecret: string;
  redirectUris: string[];
}

export interface FakeToken {
  accessToken: string;
  refreshToken: string | null;
  clientId: string;
  /** null for an app access token */
  userId: string | null;
  scopes: string[];
  /** epoch milliseconds; null never expires */
  expiresAt: number | null;
}

export interface FakeChannel {
  broadcaster_id: string;
  broadcaster_language: string;
  game_id: string;
  game_name: string;
  title: string;
  delay: number;
  tags: string[];
  content_classification_labels: string[];
  is_branded_content: boolean;
}

export interface FakeChatSettings {
  broadcaster_id: string;
  emote_mode: boolean;
  follower_mode: boolean;
  follower_mode_duration: number | null;
  non_moderator_chat_delay: boolean;
  non_moderator_chat_delay_duration: number | null;
  slow_mode: boolean;
  slow_mode_wait_time: number | null;
  subscriber_mode: boolean;
  unique_chat_mode: boolean;
}

export interface FakeUnbanRequest {
  id: string;
  broadcaster_id: string;
  user_id: string;
  text: string;
  status: "pending" | "approved" | "denied" | "acknowledged" | "canceled";
  created_at: string;
  /** who resolved it; "" while pending */
  moderator_id: string;
  resolved_at: string | null;
  resolution_text: string | null;
}

export interface FakeShieldMode {
  is_active: boolean;
  /** who last turned it on; "" before the first activation */
  moderator_id: string;
  /** when it was last turned on; "" before the first activation */
  last_activated_at: string;
}

export interface FakeBlockedTerm {
  id: string;
  broadcaster_id: string;
  /** who added it */
  moderator_id: string;
  text: string;
  created_at: string;
  updated_at: string;
  expires_at: string | null;
}

export interface FakeSubscriptionRecord {
  id: string;
  status: string;
  type: string;
  version: string;
  condition: Record<string, string>;
  created_at: string;
  transport: { method: "websocket"; session_id: string; connected_at: string; disconnected_at?: string };
  cost: number;
  clientId: string;
  userId: string | null;
}

export interface FakeWorld {
  clients: FakeClient[];
  users: FakeUser[];
  tokens: FakeToken[];
  authorization: {
    /** approve: 302 with code; deny: 302 with error=access_denied; page: an HTML page with both links */
    decision: "approve" | "deny" | "page";
    /** the user who approves */
    userId: string;
    /** expires_in of issued user tokens; null leaves it out of the answer */
    expiresIn: number | null;
    /** false leaves refresh_token out of the answer */
    returnRefreshToken: boolean;
    /** the tokens the next code exchanges hand out, first first; random ones once it is empty */
    issueTokens?: Array<{ accessToken: string; refreshToken: string }>;
  };
  authorizationCodes: Array<{ code: string; clientId: string; redirectUri: string; scopes: string[]; userId: string; expiresAt: number; used: boolean }>;
  /** by broadcaster ID */
  channels: Record<string, Partial<FakeChannel>>;
  /** live streams by user ID; members given override the ones derived from the channel */
  streams: Record<string, Record<string, unknown>>;
  games: Array<{ id: string; name: string; box_art_url: string; igdb_id: string }>;
  /** user IDs by broadcaster ID */
  chatters: Record<string, string[]>;
  moderators: Record<string, string[]>;
  vips: Record<string, string[]>;
  followers: Record<string, Array<{ user_id: string; followed_at: string }>>;
  subscriptions: Record<string, Array<{ user_id: string; tier?: string; is_gift?: boolean; gifter_id?: string; plan_name?: string }>>;
  chatSettings: Record<string, FakeChatSettings>;
  bans: Record<string, Array<{ broadcaster_id: string; moderator_id: string; user_id: string; created_at: string; end_time: string | null; reason: string }>>;
  /** unban requests by broadcaster ID; `twitch.addUnbanRequest` files one */
  unbanRequests: Record<string, FakeUnbanRequest[]>;
  /** Shield Mode by broadcaster ID; a channel without an entry has it off */
  shieldMode: Record<string, FakeShieldMode>;
  /** blocked terms by broadcaster ID, in the order they were added */
  blockedTerms: Record<string, FakeBlockedTerm[]>;
  /** pending raids by the raiding broadcaster's ID */
  raids: Record<string, { to_broadcaster_id: string; created_at: string; is_mature: boolean }>;
  /** chat lines that exist at Twitch (sent through Helix or notified through EventSub) */
  chatLog: Array<{ message_id: string; broadcaster_user_id: string; chatter_user_id: string; text: string }>;
  /** when set, every chat message sent is dropped with this reason */
  chatDropReason: { code: string; message: string } | null;
  /** tags (any letter case) whose channel update fails Twitch's moderation check */
  refusedTags: string[];
  sentMessages: Array<{ message_id: string; broadcaster_id: string; sender_id: string; message: string; is_sent: boolean; [member: string]: unknown }>;
  deletedMessages: Array<{ broadcaster_id: string; moderator_id: string; message_id: string | null }>;
  warnings: Array<{ broadcaster_id: string; user_id: string; moderator_id: string; reason: string }>;
  heldMessages: Array<{ message_id: string; broadcaster_user_id: string; user_id: string }>;
  automodDecisions: Array<{ msg_id: string; action: "ALLOW" | "DENY"; user_id: string }>;
  contentClassificationLabels: Array<{ id: string; name: string; description: string }>;
  eventSubSubscriptions: FakeSubscriptionRecord[];
  options: {
    keepaliveSeconds: number;
    /** seconds a fresh session may stay without subscriptions before close 4003; 0 never */
    unusedSessionSeconds: number;
    reconnectGraceSeconds: number;
    /** Twitch's checks that moderator_id, sender_id, … are the token's user and a moderator */
    checkTokenUser: boolean;
    /** answer GET /helix/raids (Twitch has no such read) from the pending raids */
    serveRaidStatus: boolean;
    /** a message sent through Helix comes back as a channel.chat.message notification (default true) */
    echoSentMessages: boolean;
    /**
     * the notifications Twitch sends for a write (channel.ban, channel.moderate, Shield Mode, …)
     * and for a filed unban request reach the subscribed sessions (default true)
     */
    notifyWrites: boolean;
  };
}

export interface ReceivedRequest {
  service: "identity" | "helix";
  method: string;
  path: string;
  query: URLSearchParams;
  /** names in lower case, as node gives them */
  headers: Record<string, string | string[] | undefined>;
  /** JSON parsed, a form as a record, other text as text, null when empty */
  body: unknown;
  rawBody: string;
  at: number;
}

export interface FailNextOptions {
  method?: string;
  /** the full path, e.g. "/helix/chat/chatters" or "/oauth2/token" */
  path: string;
  /** without a status the request is only delayed, then answered normally */
  status?: number;
  message?: string;
  delayMs?: number;
  /** seconds until Ratelimit-Reset on a 429 */
  retryAfter?: number;
  /** raw text to answer instead of Twitch's JSON error body */
  body?: string;
}

export interface FakeSessionView {
  id: string;
  status: "connected" | "reconnecting" | "disconnected";
  keepaliveSeconds: number;
  connectedAt: string;
  subscriptions: Array<Omit<FakeSubscriptionRecord, "clientId" | "userId">>;
}

export interface SessionChoice {
  /** only this session; otherwise every session that is not disconnected */
  sessionId?: string;
}

export interface FakeEventSub {
  url: string;
  readonly sessions: FakeSessionView[];
  /** sends to every session subscribed to the type (and the event's broadcaster); answers the frames sent */
  sendNotification(type: string, event: Record<string, unknown>, choice?: SessionChoice): number;
  sendKeepalive(choice?: SessionChoice): void;
  /** a frame exactly as given, e.g. text that is not JSON */
  sendRaw(text: string, choice?: SessionChoice): void;
  /** sends session_reconnect; answers the reconnect URLs handed out */
  reconnect(choice?: SessionChoice): string[];
  /** sends a revocation for each enabled subscription of the type and drops them; answers the frames sent */
  revoke(type: string, options?: { status?: string }): number;
  /** closes with a Twitch close code (4000–4007) */
  close(code?: number, choice?: SessionChoice): void;
  silence(): void;
  resume(): void;
  waitForSession(options?: WaitOptions): Promise<FakeSessionView>;
  waitForSubscriptions(count: number, options?: WaitOptions): Promise<FakeSubscriptionRecord[]>;
}

export interface WaitOptions {
  timeoutMs?: number;
  intervalMs?: number;
  what?: string;
}

type EventRecord = Record<string, unknown>;

export interface FakeEventBuilders {
  chatMessage(fields: { broadcasterId?: string; chatterId: string; text: string; messageId?: string; badges?: Array<{ set_id: string; id: string; info: string }>; color?: string; fragments?: unknown[]; reply?: unknown }): EventRecord;
  chatMessageDelete(fields: { broadcasterId?: string; targetUserId: string; messageId: string }): EventRecord;
  automodHold(fields: { broadcasterId?: string; userId: string; text: string; messageId?: string; category?: string; level?: number }): EventRecord;
  automodUpdate(fields: { broadcasterId?: string; userId: string; moderatorId?: string; text: string; messageId: string; status?: "approved" | "denied" | "expired"; category?: string; level?: number }): EventRecord;
  ban(fields: { broadcasterId?: string; userId: string; moderatorId?: string; reason?: string; durationSeconds?: number | null }): EventRecord;
  unban(fields: { broadcasterId?: string; userId: string; moderatorId?: string }): EventRecord;
  moderate(fields: { broadcasterId?: string; moderatorId?: string; action: string; userId?: string | null; details?: Record<string, unknown> }): EventRecord;
  shieldModeBegin(fields: { broadcasterId?: string; moderatorId?: string; startedAt?: string }): EventRecord;
  shieldModeEnd(fields: { broadcasterId?: string; moderatorId?: string; endedAt?: string }): EventRecord;
  unbanRequestCreate(fields: { broadcasterId?: string; userId: string; text?: string; id?: string; createdAt?: string }): EventRecord;
  unbanRequestResolve(fields: {
    broadcasterId?: string;
    moderatorId?: string;
    userId: string;
    id: string;
    status?: "approved" | "denied";
    resolutionText?: string;
  }): EventRecord;
}

export interface FakeTwitch {
  identityUrl: string;
  /** ends in /helix */
  helixUrl: string;
  /** ends in /ws */
  eventSubUrl: string;
  world: FakeWorld;
  received: ReceivedRequest[];
  eventSub: FakeEventSub;
  events: FakeEventBuilders;
  failNext(failure: FailNextOptions): void;
  clearFailures(): void;
  requests(method: string, helixPath: string): ReceivedRequest[];
  waitFor<T>(check: () => T, options?: WaitOptions): Promise<NonNullable<T>>;
  waitForRequest(predicate: (request: ReceivedRequest) => boolean, options?: WaitOptions): Promise<ReceivedRequest>;
  addUser(fields: { id: string; login: string; display_name?: string; created_at?: string; [member: string]: unknown }): FakeUser;
  /** Twitch ends the token before its expiry: Helix and EventSub answer 401, validation refuses it. */
  invalidateToken(accessToken: string): boolean;
  /** The refresh token is withdrawn: the refresh grant answers 400 "Invalid refresh token". */
  revokeRefreshToken(refreshToken: string): boolean;
  /**
   * files an unban request (pending, a random ID and the fake's time unless given) and answers it;
   * a pending one is sent as channel.unban_request.create
   */
  addUnbanRequest(fields: { id?: string; broadcasterId: string; userId: string; text?: string; status?: FakeUnbanRequest["status"]; created_at?: string }): FakeUnbanRequest;
  goLive(userId: string, stream?: Record<string, unknown>): void;
  goOffline(userId: string): void;
  close(): Promise<void>;
}

export interface StartFakeTwitchOptions {
  identityPort?: number;
  helixPort?: number;
  eventSubPort?: number;
  /** the fake's clock in epoch milliseconds (token expiry, timestamps); Date.now by default */
  now?: () => number;
  /** changes the default world before the servers start */
  world?: (world: FakeWorld) => void;
}

export function startFakeTwitch(options?: StartFakeTwitchOptions): Promise<FakeTwitch>;
export function createDefaultWorld(): FakeWorld;
export const DASHBOARD_SCOPES: string[];
