// A fake Twitch on loopback for page tests, end-to-end runs and benchmarks: the identity
// service, the Helix API and the EventSub WebSocket endpoint, each on its own port, sharing one
// mutable world record. See README.md for the world and the controls.

import { setTimeout as realSetTimeout } from "node:timers";
import { createEventBuilders } from "./eventSubEvents.mjs";
import { startEventSubService } from "./eventSubService.mjs";
import { startHelixService } from "./helixService.mjs";
import { knownReferenceScopes, knownSubscriptionTypes } from "./helixValidation.mjs";
import { closeServer, createFailureQueue } from "./httpSupport.mjs";
import { startIdentityService } from "./identityService.mjs";
import { addUnbanRequest, createDefaultWorld, makeUser, worldAccess } from "./world.mjs";

/**
 * @param {{ identityPort?: number, helixPort?: number, eventSubPort?: number, now?: () => number,
 *           world?: (world: object) => void }} [options]
 */
export async function startFakeTwitch(options = {}) {
  const now = options.now ?? (() => Date.now());
  const world = createDefaultWorld();
  options.world?.(world);
  const access = worldAccess(world);
  const received = [];
  const failures = createFailureQueue();

  const eventSub = await startEventSubService({
    port: options.eventSubPort, world, access, now, knownTypes: knownSubscriptionTypes,
  });
  const identity = await startIdentityService({
    port: options.identityPort, world, received, failures, now, knownScopes: knownReferenceScopes,
  });
  const events = createEventBuilders(world, now);
  // Twitch delivers a sent message back to every chat subscriber, the sender included, once the
  // send was answered.
  const onChatSent = ({ messageId, broadcasterId, senderId, text }) => {
    if (!world.options.echoSentMessages) return;
    realSetTimeout(() => {
      eventSub.control.sendNotification("channel.chat.message", events.chatMessage({
        broadcasterId, chatterId: senderId, text, messageId,
        badges: senderId === broadcasterId ? [{ set_id: "broadcaster", id: "1", info: "" }] : [],
      }));
    }, 0);
  };
  // What Twitch tells the channel's subscribers of a write (a ban, a mode switched, a term
  // added, …), sent once the write was answered.
  const notify = (type, event) => {
    if (!world.options.notifyWrites) return;
    realSetTimeout(() => eventSub.control.sendNotification(type, event), 0);
  };
  const helix = await startHelixService({
    port: options.helixPort, world, access, received, failures, now, eventSub, onChatSent, events, notify,
  });

  /** Polls with real timers, so it works while a test fakes the page's clock. */
  async function waitFor(check, { timeoutMs = 5000, intervalMs = 10, what = "condition" } = {}) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const value = check();
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`fake Twitch: timed out after ${timeoutMs} ms waiting for ${what}`);
      await new Promise((resolve) => realSetTimeout(resolve, intervalMs));
    }
  }

  const control = eventSub.control;
  control.waitForSession = (waitOptions = {}) =>
    waitFor(() => control.sessions.filter((session) => session.status === "connected").at(-1), { what: "an EventSub session", ...waitOptions });
  control.waitForSubscriptions = (count, waitOptions = {}) =>
    waitFor(
      () => {
        const enabled = world.eventSubSubscriptions.filter((entry) => entry.status === "enabled");
        return enabled.length >= count ? enabled : null;
      },
      { what: `${count} EventSub subscriptions`, ...waitOptions },
    );

  return {
    identityUrl: `http://127.0.0.1:${identity.port}`,
    helixUrl: `http://127.0.0.1:${helix.port}/helix`,
    eventSubUrl: control.url,
    world,
    received,
    eventSub: control,
    events,
    failNext(failure) {
      failures.add(failure);
    },
    clearFailures() {
      failures.clear();
    },
    /** Helix requests of one route, e.g. requests("GET", "/chat/chatters"). */
    requests(method, helixPath) {
      return received.filter((entry) => entry.service === "helix" && entry.method === method && entry.path === `/helix${helixPath}`);
    },
    waitFor,
    waitForRequest(predicate, waitOptions = {}) {
      return waitFor(() => received.find(predicate), { what: "a request", ...waitOptions });
    },
    addUser(fields) {
      const user = makeUser(fields);
      world.users.push(user);
      return user;
    },
    /**
     * Twitch ends a user token before its expiry (password change, the user disconnecting the
     * app): from now on every Helix call and EventSub subscription with it is 401 "Invalid OAuth
     * token" and validation refuses it. Its refresh token still works. Returns whether it existed.
     */
    invalidateToken(accessToken) {
      const entry = world.tokens.find((token) => token.accessToken === accessToken);
      if (entry) entry.invalidated = true;
      return Boolean(entry);
    },
    /** The refresh token is withdrawn: the grant answers 400 "Invalid refresh token". */
    revokeRefreshToken(refreshToken) {
      const entry = world.tokens.find((token) => token.refreshToken === refreshToken);
      if (entry) entry.refreshToken = null;
      return Boolean(entry);
    },
    /**
     * A banned user asks to be unbanned; the request is pending until a moderator resolves it.
     * A pending one is told to the channel's subscribers as Twitch does.
     */
    addUnbanRequest(fields) {
      const entry = addUnbanRequest(world, { now, ...fields });
      if (entry.status === "pending") {
        notify("channel.unban_request.create", events.unbanRequestCreate({
          broadcasterId: entry.broadcaster_id, userId: entry.user_id, text: entry.text, id: entry.id, createdAt: entry.created_at,
        }));
      }
      return entry;
    },
    goLive(userId, stream = {}) {
      world.streams[String(userId)] = { viewer_count: 0, ...stream };
    },
    goOffline(userId) {
      delete world.streams[String(userId)];
    },
    async close() {
      await eventSub.close();
      await Promise.all([closeServer(identity.server), closeServer(helix.server)]);
    },
  };
}

export { createDefaultWorld, DASHBOARD_SCOPES } from "./world.mjs";
