// The tables and indexes of mirvak_local.db, created in this order, in one transaction, on
// every opening.
// Every statement is "IF NOT EXISTS": an existing file keeps its data, and an existing table
// is never altered, so columns are only ever added by a new table, never by a change here.

export const LOCAL_SCHEMA_STATEMENTS: readonly string[] = [
  `CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
  )`,
  `CREATE TABLE IF NOT EXISTS viewers (
    user_id TEXT PRIMARY KEY,
    username TEXT NOT NULL,
    display_name TEXT,
    role TEXT DEFAULT 'viewer',
    last_seen TIMESTAMP DEFAULT CURRENT_TIMESTAMP
  )`,
  `CREATE TABLE IF NOT EXISTS server_queue (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    endpoint TEXT NOT NULL,
    payload TEXT NOT NULL,
    retry_count INTEGER DEFAULT 0,
    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP
  )`,
  `CREATE TABLE IF NOT EXISTS chat_messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    broadcaster_id TEXT NOT NULL,
    message_id TEXT,
    chatter_id TEXT,
    chatter_name TEXT,
    text TEXT,
    fragments TEXT,
    color TEXT,
    is_sub INTEGER DEFAULT 0,
    is_vip INTEGER DEFAULT 0,
    is_broadcaster INTEGER DEFAULT 0,
    is_moderator INTEGER DEFAULT 0,
    status_note TEXT DEFAULT '',
    warned_at TEXT,
    warn_reason TEXT,
    risk_hint TEXT DEFAULT '',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
  )`,
  `CREATE INDEX IF NOT EXISTS idx_chat_messages_broadcaster ON chat_messages(broadcaster_id, id)`,
  `CREATE TABLE IF NOT EXISTS chat_automod_queue (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    broadcaster_id TEXT NOT NULL,
    message_id TEXT NOT NULL,
    chatter_id TEXT,
    chatter_name TEXT,
    text TEXT,
    fragments TEXT,
    hold_reason TEXT,
    automod_category TEXT,
    automod_level INTEGER,
    status TEXT DEFAULT 'held',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    resolved_at TEXT
  )`,
  `CREATE UNIQUE INDEX IF NOT EXISTS idx_automod_queue_msg ON chat_automod_queue(broadcaster_id, message_id)`,
  `CREATE TABLE IF NOT EXISTS chat_risk_cache (
    chatter_id TEXT PRIMARY KEY,
    account_created_at TEXT,
    followed_at TEXT,
    checked_at TEXT DEFAULT CURRENT_TIMESTAMP
  )`,
  // A follow belongs to a channel: the same chatter follows one channel and not another, so its
  // date is kept per channel and chatter (chat_risk_cache.followed_at is no longer written).
  `CREATE TABLE IF NOT EXISTS chat_follow_cache (
    broadcaster_id TEXT NOT NULL,
    chatter_id TEXT NOT NULL,
    followed_at TEXT,
    checked_at TEXT DEFAULT CURRENT_TIMESTAMP,
    PRIMARY KEY (broadcaster_id, chatter_id)
  )`,
  `CREATE TABLE IF NOT EXISTS raid_targets (
    broadcaster_id TEXT NOT NULL,
    target_user_id TEXT NOT NULL,
    channel_name TEXT,
    display_name TEXT,
    profile_image_url TEXT,
    target_channel_title TEXT,
    game_name TEXT,
    language TEXT,
    is_live INTEGER DEFAULT 0,
    viewer_count INTEGER DEFAULT 0,
    started_at TEXT,
    last_updated_at TEXT,
    PRIMARY KEY (broadcaster_id, target_user_id)
  )`,
  `CREATE TABLE IF NOT EXISTS viewer_channels (
    user_id TEXT NOT NULL,
    channel_id TEXT NOT NULL,
    channel_login TEXT,
    display_name TEXT,
    profile_image_url TEXT,
    title TEXT,
    game_name TEXT,
    is_live INTEGER DEFAULT 0,
    viewer_count INTEGER DEFAULT 0,
    started_at TEXT,
    added_at TEXT,
    last_checked_at TEXT,
    PRIMARY KEY (user_id, channel_id)
  )`,
  // What this app has seen of the channel's moderation, from Twitch's notifications: the mod log
  // and a user's past moderation. Names as Twitch showed them at the time.
  `CREATE TABLE IF NOT EXISTS moderation_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    broadcaster_id TEXT NOT NULL,
    action TEXT NOT NULL,
    moderator_name TEXT,
    user_id TEXT,
    user_name TEXT,
    duration INTEGER,
    detail TEXT,
    created_at TEXT NOT NULL
  )`,
  `CREATE INDEX IF NOT EXISTS idx_moderation_log_broadcaster ON moderation_log(broadcaster_id, id)`,
  `CREATE INDEX IF NOT EXISTS idx_moderation_log_user ON moderation_log(broadcaster_id, user_id, id)`,
];
