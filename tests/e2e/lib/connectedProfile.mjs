// A dashboard already connected to the fake Twitch, without going through the authorization
// window: the first start writes the Twitch settings into the database and the tokens into the
// Secret Service, exactly where the settings page and the OAuth callback would put them, and a
// restart then finds stored credentials, validates the token and brings the connected dashboard
// up the way it comes up for a returning user.
//
// The fake listens on the ports the test build points at: MIRVAK_FAKE_PORT_BASE (17401 by
// default) for the identity service, the next port for Helix and the one after for EventSub.

import { startFakeTwitch } from "../../fakes/twitch/fakeTwitch.mjs";
import { startApp } from "./app-fixture.mjs";
import { waitUntil } from "./webdriver.mjs";
import { invokeInPage, writeSettingLikeThePage } from "./pageBridge.mjs";
import { closeFirstRunWizard } from "./setupWizard.mjs";

const DATABASE_READY = "[Database] SQLite initialized successfully.";
const CONNECTION = "sqlite:mirvak_local.db";

export const FAKE_PORT_BASE = Number(process.env.MIRVAK_FAKE_PORT_BASE || 17401);

/** Starts the fake Twitch on the build's ports; options as startFakeTwitch's (world, now). */
export function startFakeTwitchForApp(options = {}) {
  return startFakeTwitch({
    ...options,
    identityPort: FAKE_PORT_BASE,
    helixPort: FAKE_PORT_BASE + 1,
    eventSubPort: FAKE_PORT_BASE + 2,
  });
}

// Scenarios that start from a connected profile call the host the same way.
export { invokeInPage };

/**
 * Starts the app in a fresh profile connected as the fake world's broadcaster (the first
 * client and token of twitch.world) and waits until the first dashboard refresh has drawn the
 * roster. Returns the app of startApp; stop() it as usual.
 *
 * @param {import("../../fakes/twitch/fakeTwitch.d.mts").FakeTwitch} twitch
 * @param {{ name?: string, settings?: Record<string, string> }} [options] settings: further
 *   settings rows stored with the Twitch ones before the restart (for example a display record)
 */
export async function startConnectedApp(twitch, { name, settings: extraSettings = {} } = {}) {
  const client = twitch.world.clients[0];
  const token = twitch.world.tokens.find((entry) => entry.userId !== null && entry.clientId === client.clientId);
  const broadcaster = token && twitch.world.users.find((user) => user.id === token.userId);
  if (!client || !token || !broadcaster) throw new Error("The fake world has no client with a broadcaster's token");
  const app = await startApp(name ? { name } : {});
  try {
    await app.waitForOutput(DATABASE_READY, 15_000);
    const { session } = app;
    // Without credentials the first start opens the setup wizard, which would keep the app
    // running once the dashboard closes; this profile is set up by hand instead.
    await closeFirstRunWizard(session);
    await invokeInPage(session, "sql.load", { db: CONNECTION });
    const settings = {
      twitch_client_id: client.clientId,
      twitch_redirect_uri: client.redirectUris[0],
      twitch_broadcaster_id: broadcaster.id,
      twitch_broadcaster_name: broadcaster.login,
      // Far ahead, so no refresh of the token is attempted during a scenario.
      twitch_expires_at: String(Math.floor(Date.now() / 1000) + 365 * 24 * 3600),
      ...extraSettings,
    };
    for (const [key, value] of Object.entries(settings)) await writeSettingLikeThePage(session, key, value);
    const secrets = {
      twitch_client_secret: client.clientSecret,
      twitch_access_token: token.accessToken,
      twitch_refresh_token: token.refreshToken,
    };
    for (const [key, value] of Object.entries(secrets)) await invokeInPage(session, "credentials.set", { key, value });

    const since = app.output().length;
    await app.restart();
    await app.waitForOutput(DATABASE_READY, 15_000, { since });
    await waitForRefresh(app.session);
    return app;
  } catch (error) {
    await app.stop();
    throw error;
  }
}

/** Waits until a dashboard refresh has finished: the status line shows its "Last Update: " time. */
export function waitForRefresh(session, { after = null, timeoutMs = 30_000 } = {}) {
  return waitUntil(
    async () => {
      const text = await session.execute(`return document.getElementById("status-server")?.textContent ?? "";`);
      return /^Last Update: \d/.test(text) && text !== after ? text : false;
    },
    { timeoutMs, what: "a dashboard refresh to finish" },
  );
}
