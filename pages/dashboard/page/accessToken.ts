// The token step every dashboard refresh starts with: renew when the token is about to run
// out, take the stored (possibly renewed) credentials into the page and hand the token to the
// EventSub session, so the next fresh session subscribes with a token Twitch still accepts.

import { updateEventSubToken } from "../../twitch/eventSubSession";
import { ensureFreshAccessToken } from "../../twitch/tokenRefresh";
import { loadTwitchCredentials } from "../../twitch/twitchCredentials";
import { pageState } from "./pageState";

// False when there is no token or the renewal failed; the refresh then has nothing to do.
export async function keepAccessTokenFresh(): Promise<boolean> {
  const fresh = await ensureFreshAccessToken();
  if (!fresh) return false;
  pageState.credentials = await loadTwitchCredentials();
  updateEventSubToken(pageState.credentials.accessToken);
  return true;
}
