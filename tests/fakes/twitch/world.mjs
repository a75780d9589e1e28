// The fake Twitch's data: one mutable record the tests read and change directly. Lists hold
// user IDs; the servers look the names up in `users`, so a user renamed in one place is renamed
// everywhere, as at Twitch.

import { randomBytes, randomUUID } from "node:crypto";

/** The scopes the dashboard asks for; the default token carries all of them. */
export const DASHBOARD_SCOPES = [
  "channel:manage:moderators", "channel:manage:vips", "channel:read:vips", "channel:manage:raids",
  "channel:read:subscriptions", "channel:manage:broadcast", "moderator:read:chatters",
  "moderator:read:followers", "moderator:read:chat_settings", "moderator:manage:chat_settings",
  "moderator:manage:banned_users", "channel:moderate", "user:read:moderated_channels", "user:read:chat",
  "user:bot", "channel:bot", "user:write:chat",
  "moderator:manage:chat_messages", "moderator:manage:warnings", "moderator:manage:automod",
  "moderator:read:moderators", "moderator:read:blocked_terms", "moderator:read:unban_requests", "moderator:read:vips",
  "moderator:manage:unban_requests", "moderator:manage:shield_mode", "moderator:manage:blocked_terms",
];

/** Twitch's content classification labels as Get Content Classification Labels answers them. */
const CONTENT_CLASSIFICATION_LABELS = [
  { id: "DebatedSocialIssuesAndPolitics", name: "Politics and Sensitive Social Issues", description: "Discussions or debates about politics or sensitive social issues such as elections, civic integrity, military conflict, and civil rights in a polarizing manner." },
  { id: "DrugsIntoxication", name: "Drugs, Intoxication, or Excessive Tobacco Use", description: "Excessive tobacco glorification or promotion, any marijuana consumption/use, legal drug and alcohol induced intoxication, discussions of illegal drugs." },
  { id: "Gambling", name: "Gambling", description: "Participating in online or in-person gambling, poker or fantasy sports, that involve the exchange of real money." },
  { id: "MatureGame", name: "Mature-rated game", description: "Games that are rated Mature or less suitable for a younger audience." },
  { id: "ProfanityVulgarity", name: "Significant Profanity or Vulgarity", description: "Prolonged, and repeated use of obscenities, profanities, and vulgarities, especially as a regular part of speech." },
  { id: "SexualThemes", name: "Sexual Themes", description: "Content that focuses on sexualized physical attributes and activities, sexual topics, or experiences." },
  { id: "ViolentGraphic", name: "Violent and Graphic Depictions", description: "Simulations and/or depictions of realistic violence, gore, extreme injury, or death." },
];

export function randomToken(length = 30) {
  const alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  return [...randomBytes(length)].map((byte) => alphabet[byte % alphabet.length]).join("");
}

export function makeUser({ id, login, display_name, created_at, ...rest }) {
  return {
    id: String(id),
    login,
    display_name: display_name ?? login,
    type: "",
    broadcaster_type: "",
    description: "",
    profile_image_url: `https://static-cdn.jtvnw.net/jtv_user_pictures/${login}-profile_image-300x300.png`,
    offline_image_url: "",
    view_count: 0,
    created_at: created_at ?? "2020-01-01T00:00:00Z",
    ...rest,
  };
}

export function defaultChatSettings(broadcasterId) {
  return {
    broadcaster_id: broadcasterId,
    emote_mode: false,
    follower_mode: false,
    follower_mode_duration: null,
    non_moderator_chat_delay: false,
    non_moderator_chat_delay_duration: null,
    slow_mode: false,
    slow_mode_wait_time: null,
    subscriber_mode: false,
    unique_chat_mode: false,
  };
}

export function defaultChannel(broadcasterId) {
  return {
    broadcaster_language: "en",
    game_id: "",
    game_name: "",
    title: "",
    delay: 0,
    tags: [],
    content_classification_labels: [],
    is_branded_content: false,
    broadcaster_id: broadcasterId,
  };
}

/**
 * A small channel ready for the dashboard: a client application, its broadcaster with a token of
 * every dashboard scope, a moderator, a VIP, a few viewers, followers and a subscriber.
 */
export function createDefaultWorld() {
  const users = [
    makeUser({ id: "1000", login: "streamer", display_name: "Streamer", broadcaster_type: "affiliate", created_at: "2018-03-04T05:06:07Z" }),
    makeUser({ id: "2001", login: "modmaria", display_name: "ModMaria", created_at: "2019-05-01T10:00:00Z" }),
    makeUser({ id: "2002", login: "vipvictor", display_name: "VipVictor", created_at: "2020-07-09T12:00:00Z" }),
    makeUser({ id: "2003", login: "viewerval", display_name: "ViewerVal", created_at: "2021-01-15T08:30:00Z" }),
    makeUser({ id: "2004", login: "newbie_nick", display_name: "Newbie_Nick", created_at: "2026-12-01T00:00:00Z" }),
    makeUser({ id: "3001", login: "raidbuddy", display_name: "RaidBuddy", created_at: "2017-02-02T02:02:02Z" }),
  ];
  return {
    clients: [
      {
        clientId: "testclientid0123456789abcdefgh",
        clientSecret: "testclientsecret0123456789abcd",
        redirectUris: ["http://localhost:1420/auth-callback"],
      },
    ],
    users,
    tokens: [
      {
        accessToken: "test-access-token",
        refreshToken: "test-refresh-token",
        clientId: "testclientid0123456789abcdefgh",
        userId: "1000",
        scopes: [...DASHBOARD_SCOPES],
        expiresAt: null,
      },
    ],
    authorization: {
      decision: "approve",
      userId: "1000",
      expiresIn: 14400,
      returnRefreshToken: true,
    },
    authorizationCodes: [],
    channels: {
      1000: { ...defaultChannel("1000"), title: "Chill stream", game_id: "509658", game_name: "Just Chatting", tags: ["English"] },
      3001: { ...defaultChannel("3001"), title: "Speedruns", game_id: "27471", game_name: "Minecraft" },
    },
    streams: {},
    games: [
      { id: "509658", name: "Just Chatting", box_art_url: "https://static-cdn.jtvnw.net/ttv-boxart/509658-{width}x{height}.jpg", igdb_id: "" },
      { id: "27471", name: "Minecraft", box_art_url: "https://static-cdn.jtvnw.net/ttv-boxart/27471_IGDB-{width}x{height}.jpg", igdb_id: "121" },
      { id: "32982", name: "Grand Theft Auto V", box_art_url: "https://static-cdn.jtvnw.net/ttv-boxart/32982_IGDB-{width}x{height}.jpg", igdb_id: "1020" },
    ],
    chatters: { 1000: ["1000", "2001", "2002", "2003", "2004"] },
    moderators: { 1000: ["2001"] },
    vips: { 1000: ["2002"] },
    followers: {
      1000: [
        { user_id: "2003", followed_at: "2022-02-02T02:02:02Z" },
        { user_id: "2002", followed_at: "2021-06-01T00:00:00Z" },
        { user_id: "2001", followed_at: "2020-01-01T00:00:00Z" },
      ],
    },
    subscriptions: {
      1000: [{ user_id: "2003", tier: "1000", is_gift: false, gifter_id: "", plan_name: "Channel Subscription (streamer)" }],
    },
    chatSettings: {},
    bans: {},
    unbanRequests: {},
    shieldMode: {},
    blockedTerms: {},
    raids: {},
    chatLog: [],
    chatDropReason: null,
    refusedTags: [],
    sentMessages: [],
    deletedMessages: [],
    warnings: [],
    heldMessages: [],
    automodDecisions: [],
    contentClassificationLabels: CONTENT_CLASSIFICATION_LABELS,
    eventSubSubscriptions: [],
    options: {
      keepaliveSeconds: 10,
      unusedSessionSeconds: 10,
      reconnectGraceSeconds: 30,
      checkTokenUser: true,
      serveRaidStatus: false,
      echoSentMessages: true,
      notifyWrites: true,
    },
  };
}

/**
 * Files an unban request as a banned user would, pending unless `status` says otherwise, and
 * answers the stored entry. `created_at` defaults to the given clock's time.
 */
export function addUnbanRequest(world, { id, broadcasterId, userId, text = "", status = "pending", created_at, now = Date.now }) {
  const entry = {
    id: id ?? randomUUID(),
    broadcaster_id: String(broadcasterId),
    user_id: String(userId),
    text,
    status,
    created_at: created_at ?? new Date(now()).toISOString().replace(/\.\d{3}Z$/, "Z"),
    moderator_id: "",
    resolved_at: null,
    resolution_text: null,
  };
  world.unbanRequests[entry.broadcaster_id] ??= [];
  world.unbanRequests[entry.broadcaster_id].push(entry);
  return entry;
}

/** Lookups over the world that every server shares. */
export function worldAccess(world) {
  const findUser = (id) => world.users.find((user) => user.id === String(id));
  return {
    findUser,
    findUserByLogin: (login) => world.users.find((user) => user.login === String(login).toLowerCase()),
    findClient: (clientId) => world.clients.find((client) => client.clientId === clientId),
    // A token Twitch invalidated before its expiry is unknown to every check.
    findToken: (accessToken) => world.tokens.find((token) => token.accessToken === accessToken && !token.invalidated),
    /** A Helix user triple for a user ID; an ID unknown to the world keeps its ID as name. */
    userTriple(id, prefix = "user") {
      const user = findUser(id);
      return {
        [`${prefix}_id`]: String(id),
        [`${prefix}_login`]: user?.login ?? String(id),
        [`${prefix}_name`]: user?.display_name ?? String(id),
      };
    },
    listFor(table, broadcasterId) {
      world[table][broadcasterId] ??= [];
      return world[table][broadcasterId];
    },
    chatSettingsFor(broadcasterId) {
      world.chatSettings[broadcasterId] ??= defaultChatSettings(broadcasterId);
      return world.chatSettings[broadcasterId];
    },
    channelFor(broadcasterId) {
      world.channels[broadcasterId] ??= defaultChannel(broadcasterId);
      return world.channels[broadcasterId];
    },
    isModeratorOf(userId, broadcasterId) {
      return userId === broadcasterId || (world.moderators[broadcasterId] ?? []).includes(userId);
    },
  };
}

export { randomUUID };
