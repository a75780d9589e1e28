// The fake Twitch for the service benchmark: the default world plus BENCH_USERS users, each
// with a token "bench-token-{i}" (user id 9000 + i). Prints the addresses as one JSON line and
// serves until interrupted.

import { startFakeTwitch } from "../../tests/fakes/twitch/fakeTwitch.mjs";
import { DASHBOARD_SCOPES } from "../../tests/fakes/twitch/world.mjs";

const users = Number(process.env.BENCH_USERS ?? 50);
const twitch = await startFakeTwitch();
for (let i = 0; i < users; i += 1) {
  const id = String(9000 + i);
  twitch.addUser({ id, login: `bench_user_${i}`, display_name: `bench_user_${i}` });
  twitch.world.tokens.push({ accessToken: `bench-token-${i}`, refreshToken: `bench-refresh-${i}`, clientId: "testclientid0123456789abcdefgh",
    userId: id, scopes: [...DASHBOARD_SCOPES], expiresAt: null });
}
console.log(JSON.stringify({ identityUrl: twitch.identityUrl, helixUrl: twitch.helixUrl }));

for (const signal of ["SIGINT", "SIGTERM"]) {
  process.once(signal, async () => {
    const validations = twitch.received.filter((request) => request.path === "/oauth2/validate").length;
    const lookups = twitch.received.filter((request) => request.path === "/helix/users").length;
    console.error(`fake Twitch: ${validations} token validations, ${lookups} user lookups`);
    await twitch.close();
    process.exit(0);
  });
}
