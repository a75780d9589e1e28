// One user by login name, read with the signed-in user's token, for the chat commands that name
// a chatter ("/timeout viewerval"). Unlike the dashboard's quiet profile read it tells a refused
// request (which throws with Twitch's message) apart from a name no account has (null).

import { firstEntry, getHelixAnswer } from "./helixCalls";
import { isBlank, MISSING_CHANNEL } from "./helixErrors";
import { helixAddress } from "./helixTransport";
import type { HelixUser, LookedUpUser } from "./helixTypes";

export async function findUserByLogin(clientId: string, accessToken: string, login: string): Promise<LookedUpUser | null> {
  if ([clientId, accessToken].some(isBlank)) throw new Error(MISSING_CHANNEL);
  // Logins are lower case at Twitch; people type names as they see them shown.
  const wanted = login.trim().toLowerCase();
  if (!wanted) return null;
  const user = firstEntry(await getHelixAnswer<HelixUser>(helixAddress("/users", [["login", wanted]]), clientId, accessToken));
  if (!user || typeof user.id !== "string" || !user.id) return null;
  const userLogin = typeof user.login === "string" ? user.login : wanted;
  return {
    id: user.id,
    login: userLogin,
    displayName: typeof user.display_name === "string" && user.display_name ? user.display_name : userLogin,
  };
}
