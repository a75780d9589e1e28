// Carries out a command typed in the composer, in the dock's channel as the signed-in user, with
// the same checks and requests as the buttons. The answer is what the dock's status line says:
// what happened ("ViewerVal timed out for 10 minutes."), a name no account has, or Twitch's
// refusal; none when the user cancelled the ban question.

import { errorMessage } from "../shell/errorMessage";
import { banUser, MAX_MODERATION_TEXT, timeoutUser, unbanUser } from "../twitch/helixBans";
import { warnChatUser } from "../twitch/helixChat";
import { clearChat } from "../twitch/helixClearChat";
import { updateChatSettings } from "../twitch/helixChatSettings";
import { setShieldMode } from "../twitch/helixShieldMode";
import type { LookedUpUser } from "../twitch/helixTypes";
import { findUserByLogin } from "../twitch/helixUserByLogin";
import { COMMANDS_HELP, noSuchUser, type ChatCommand } from "./chatCommands";
import { actingIds, type ActingIds, type DockContext, type DockQuestion } from "./dockContext";
import { describeTimeout } from "./timeoutChoices";

export interface CommandOutcome {
  // Done: the composer empties as after a sent message. Not done: the line stays to be fixed.
  done: boolean;
  text: string;
}

type UserCommand = Extract<ChatCommand, { login: string }>;

type TwitchCommand = Exclude<ChatCommand, { action: "help" }>;

const FAILURES: Record<Exclude<TwitchCommand["action"], "chatSettings">, string> = {
  timeout: "Timeout failed",
  untimeout: "Untimeout failed",
  ban: "Ban failed",
  unban: "Unban failed",
  warn: "Warn failed",
  clear: "Clear failed",
  shield: "Shield Mode failed",
};

function failureOf(command: TwitchCommand): string {
  return command.action === "chatSettings" ? `${command.mode} failed` : FAILURES[command.action];
}

async function askToBan(context: DockContext, name: string, reason: string): Promise<string | null | undefined> {
  // Cancel keeps the focus, as the roster's BAN does.
  const question: DockQuestion = {
    title: `Ban ${name}`,
    confirmLabel: "Ban",
    fields: [{ kind: "text", name: "reason", label: "Reason (optional)", maxLength: MAX_MODERATION_TEXT, initial: reason }],
    focusFirstField: false,
  };
  const answers = await context.ask(`${name} will not be able to chat in this channel until someone unbans them.`, question);
  if (!answers) return undefined;
  return answers.reason?.trim() || null;
}

// The user is named by login; Twitch's answer gives the id the requests take and the name shown.
async function actOnUser(context: DockContext, ids: ActingIds, command: UserCommand): Promise<CommandOutcome | null> {
  const user: LookedUpUser | null = await findUserByLogin(ids.clientId, ids.accessToken, command.login);
  if (!user) return { done: false, text: noSuchUser(command.login) };
  const name = user.displayName;
  const { clientId, accessToken, channelId, userId: moderatorId } = ids;
  switch (command.action) {
    case "timeout":
      await timeoutUser(clientId, accessToken, channelId, user.id, command.seconds, command.reason || null, moderatorId);
      return { done: true, text: `${name} timed out for ${describeTimeout(command.seconds)}.` };
    case "untimeout":
      await unbanUser(clientId, accessToken, channelId, user.id, moderatorId);
      return { done: true, text: `${name} is no longer timed out.` };
    case "ban": {
      const reason = await askToBan(context, name, command.reason);
      if (reason === undefined) return null;
      await banUser(clientId, accessToken, channelId, user.id, reason, moderatorId);
      return { done: true, text: `${name} has been banned.` };
    }
    case "unban":
      await unbanUser(clientId, accessToken, channelId, user.id, moderatorId);
      return { done: true, text: `${name} has been unbanned.` };
    case "warn":
      await warnChatUser(clientId, accessToken, channelId, user.id, command.reason, moderatorId);
      return { done: true, text: `${name} has been warned.` };
  }
}

async function act(context: DockContext, command: TwitchCommand): Promise<CommandOutcome | null> {
  const ids = await actingIds(context);
  switch (command.action) {
    case "chatSettings":
      await updateChatSettings(ids.clientId, ids.accessToken, ids.channelId, ids.userId, command.change);
      return { done: true, text: command.done };
    case "clear":
      await clearChat(ids.clientId, ids.accessToken, ids.channelId, ids.userId);
      return { done: true, text: "Chat cleared." };
    case "shield":
      await setShieldMode(ids.clientId, ids.accessToken, ids.channelId, command.active, ids.userId);
      return { done: true, text: command.active ? "Shield Mode on." : "Shield Mode off." };
    default:
      return actOnUser(context, ids, command);
  }
}

export async function runChatCommand(context: DockContext, command: ChatCommand): Promise<CommandOutcome | null> {
  if (command.action === "help") return { done: true, text: COMMANDS_HELP };
  try {
    return await act(context, command);
  } catch (error) {
    const failure = failureOf(command);
    console.error(`[ChatDock] ${failure}:`, error);
    return { done: false, text: `${failure}: ${errorMessage(error)}` };
  }
}
