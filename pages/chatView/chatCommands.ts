// The commands a moderator types into the composer, as in Twitch's own chat: "/timeout viewerval
// 10m spam", "/slow 30", "/clear". A line starting with "/" is never sent as chat by accident: it
// is a command, a mistake that says how to write it, or one of the two lines Twitch's chat reads
// itself ("/me waves", and "//…" for a message that should start with "/"). This file only reads
// the line; chatCommandRunner.ts carries a command out.

import { MAX_TIMEOUT_SECONDS, TIMEOUT_OUT_OF_RANGE } from "../twitch/helixBans";
import type { HelixChatSettings } from "../twitch/helixTypes";
import { DEFAULT_TIMEOUT_SECONDS, describeTimeout } from "./timeoutChoices";

export type ChatCommand =
  | { action: "timeout"; login: string; seconds: number; reason: string }
  | { action: "untimeout"; login: string }
  | { action: "ban"; login: string; reason: string }
  | { action: "unban"; login: string }
  | { action: "warn"; login: string; reason: string }
  // `mode` names the restriction in what the dock says ("Slow mode failed: …"); `done` is the
  // status once Twitch has accepted the change.
  | { action: "chatSettings"; mode: string; change: Partial<HelixChatSettings>; done: string }
  | { action: "clear" }
  | { action: "shield"; active: boolean }
  | { action: "help" };

export type ComposerLine =
  // Sent as a chat message, exactly this text.
  | { kind: "message"; text: string }
  | { kind: "command"; command: ChatCommand }
  // Not sent anywhere; the text says what is wrong and how to write it.
  | { kind: "mistake"; text: string };

// Twitch's limits for the chat restrictions: slow mode waits 3 to 120 seconds, followers-only
// chat asks a follow age of at most 3 months (in minutes). Checked here so a mistyped number
// gets a clear text instead of Twitch's terse refusal.
export const DEFAULT_SLOW_SECONDS = 30;
export const MIN_SLOW_SECONDS = 3;
export const MAX_SLOW_SECONDS = 120;
export const MAX_FOLLOW_MINUTES = 129_600;
export const SLOW_OUT_OF_RANGE = "Slow mode waits from 3 seconds to 2 minutes between messages.";
export const FOLLOW_AGE_OUT_OF_RANGE = "Followers-only chat asks a follow age of at most 90 days.";
export const TIMEOUT_DURATION_MISTAKE = "Write the duration as seconds or with a unit: 90s, 10m, 1h, 2d, 1w.";
export const FOLLOW_AGE_MISTAKE = "Write the follow age as minutes or with a unit: 10m, 1h, 2d, 1w.";

export const noSuchUser = (name: string): string => `There is no Twitch user named ${name}.`;
export const unknownCommand = (typed: string): string => `Unknown command /${typed}. Type /help for the commands.`;
export const writeItAs = (usage: string): string => `Write it as ${usage}.`;

const UNIT_SECONDS: Readonly<Record<string, number>> = { s: 1, m: 60, h: 3600, d: 86_400, w: 604_800 };

// "90" (in `bareUnit`), "90s", "10m", "1h", "2d", "1w", in seconds; null for anything else.
export function parseDuration(text: string, bareUnit: "s" | "m"): number | null {
  const match = /^(\d+)([smhdw])?$/i.exec(text);
  if (!match) return null;
  return Number(match[1]) * UNIT_SECONDS[(match[2] ?? bareUnit).toLowerCase()]!;
}

// Twitch logins are 1 to 25 letters, digits and underscores; a name that could not be one is
// answered without asking Twitch.
const LOGIN = /^[a-z0-9_]{1,25}$/;

// A command's reading of the words after its name: the command, a specific mistake, or null for
// "write it as" with the command's usage.
type Reading = ChatCommand | string | null;

interface CommandEntry {
  usage: string;
  read(words: string[]): Reading;
}

function withUser(words: string[], build: (login: string, rest: string[]) => Reading): Reading {
  const [first, ...rest] = words;
  const name = first?.replace(/^@/, "") ?? "";
  if (!name) return null;
  const login = name.toLowerCase();
  return LOGIN.test(login) ? build(login, rest) : noSuchUser(name);
}

function readTimeout(words: string[]): Reading {
  return withUser(words, (login, rest) => {
    let seconds = DEFAULT_TIMEOUT_SECONDS;
    let reason = rest;
    // A word that starts with a digit is meant as the length; any other starts the reason.
    if (rest[0] !== undefined && /^\d/.test(rest[0])) {
      const given = parseDuration(rest[0], "s");
      if (given === null) return TIMEOUT_DURATION_MISTAKE;
      if (given < 1 || given > MAX_TIMEOUT_SECONDS) return TIMEOUT_OUT_OF_RANGE;
      seconds = given;
      reason = rest.slice(1);
    }
    return { action: "timeout", login, seconds, reason: reason.join(" ") };
  });
}

function readSlow(words: string[]): Reading {
  if (words.length > 1) return null;
  const seconds = words[0] === undefined ? DEFAULT_SLOW_SECONDS : parseDuration(words[0], "s");
  if (seconds === null) return null;
  if (seconds < MIN_SLOW_SECONDS || seconds > MAX_SLOW_SECONDS) return SLOW_OUT_OF_RANGE;
  return {
    action: "chatSettings",
    mode: "Slow mode",
    change: { slow_mode: true, slow_mode_wait_time: seconds },
    done: `Slow mode on: one message every ${describeTimeout(seconds)}.`,
  };
}

// No follow age means any follower, sent as 0 so an age the channel had before does not linger.
function readFollowers(words: string[]): Reading {
  if (words.length > 1) return null;
  const seconds = words[0] === undefined ? 0 : parseDuration(words[0], "m");
  if (seconds === null || seconds % 60 !== 0) return FOLLOW_AGE_MISTAKE;
  const minutes = seconds / 60;
  if (minutes > MAX_FOLLOW_MINUTES) return FOLLOW_AGE_OUT_OF_RANGE;
  return {
    action: "chatSettings",
    mode: "Followers-only chat",
    change: { follower_mode: true, follower_mode_duration: minutes },
    done:
      minutes === 0
        ? "Followers-only chat on: any follower may chat."
        : `Followers-only chat on: followed for at least ${describeTimeout(seconds)}.`,
  };
}

// A command that takes no words: anything after its name is a mistake, not silently dropped.
function bare(command: ChatCommand): (words: string[]) => Reading {
  return (words) => (words.length === 0 ? command : null);
}

function modeSwitch(mode: string, change: Partial<HelixChatSettings>, active: boolean): (words: string[]) => Reading {
  return bare({ action: "chatSettings", mode, change, done: `${mode} ${active ? "on" : "off"}.` });
}

function userOnly(action: "untimeout" | "unban"): (words: string[]) => Reading {
  return (words) => withUser(words, (login, rest) => (rest.length ? null : { action, login }));
}

// In the order /help lists them.
const COMMANDS = new Map<string, CommandEntry>([
  ["timeout", { usage: "/timeout user [duration] [reason]", read: readTimeout }],
  ["untimeout", { usage: "/untimeout user", read: userOnly("untimeout") }],
  [
    "ban",
    { usage: "/ban user [reason]", read: (words) => withUser(words, (login, rest) => ({ action: "ban", login, reason: rest.join(" ") })) },
  ],
  ["unban", { usage: "/unban user", read: userOnly("unban") }],
  [
    "warn",
    {
      usage: "/warn user reason",
      // Twitch shows the reason to the chatter, who must acknowledge it: a warning without one says nothing.
      read: (words) => withUser(words, (login, rest) => (rest.length ? { action: "warn", login, reason: rest.join(" ") } : null)),
    },
  ],
  ["slow", { usage: "/slow [seconds]", read: readSlow }],
  ["slowoff", { usage: "/slowoff", read: modeSwitch("Slow mode", { slow_mode: false }, false) }],
  ["followers", { usage: "/followers [duration]", read: readFollowers }],
  ["followersoff", { usage: "/followersoff", read: modeSwitch("Followers-only chat", { follower_mode: false }, false) }],
  ["subscribers", { usage: "/subscribers", read: modeSwitch("Subscribers-only chat", { subscriber_mode: true }, true) }],
  ["subscribersoff", { usage: "/subscribersoff", read: modeSwitch("Subscribers-only chat", { subscriber_mode: false }, false) }],
  ["emoteonly", { usage: "/emoteonly", read: modeSwitch("Emote-only chat", { emote_mode: true }, true) }],
  ["emoteonlyoff", { usage: "/emoteonlyoff", read: modeSwitch("Emote-only chat", { emote_mode: false }, false) }],
  ["clear", { usage: "/clear", read: bare({ action: "clear" }) }],
  ["shield", { usage: "/shield", read: bare({ action: "shield", active: true }) }],
  ["shieldoff", { usage: "/shieldoff", read: bare({ action: "shield", active: false }) }],
  ["help", { usage: "/help", read: bare({ action: "help" }) }],
]);

const ME_USAGE = "/me text";

const USAGES = [...[...COMMANDS.values()].map((entry) => entry.usage), ME_USAGE];

export const COMMANDS_HELP = `Commands: ${USAGES.join(", ")}. Start a message with // to send it beginning with /.`;

export function parseComposerLine(line: string): ComposerLine {
  const text = line.trim();
  if (!text.startsWith("/")) return { kind: "message", text };
  if (text.startsWith("//")) return { kind: "message", text: text.slice(1) };
  const [typed = "", ...words] = text.slice(1).split(/\s+/);
  const name = typed.toLowerCase();
  // Twitch's chat shows "/me" lines as actions itself; it goes as typed.
  if (name === "me") return words.length ? { kind: "message", text } : { kind: "mistake", text: writeItAs(ME_USAGE) };
  const entry = COMMANDS.get(name);
  if (!entry) return { kind: "mistake", text: unknownCommand(typed) };
  const reading = entry.read(words);
  if (reading === null) return { kind: "mistake", text: writeItAs(entry.usage) };
  if (typeof reading === "string") return { kind: "mistake", text: reading };
  return { kind: "command", command: reading };
}
