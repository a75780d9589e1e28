// Runs the fake Twitch on its own, for trying the app by hand against it or for scripts in
// other languages:
//
//   node tests/fakes/twitch/serve.mjs [identityPort helixPort eventSubPort]
//
// prints one JSON line with the three addresses, then serves until interrupted.

import { startFakeTwitch } from "./fakeTwitch.mjs";

const [identityPort, helixPort, eventSubPort] = process.argv.slice(2).map(Number);
const twitch = await startFakeTwitch({ identityPort, helixPort, eventSubPort });
console.log(JSON.stringify({ identityUrl: twitch.identityUrl, helixUrl: twitch.helixUrl, eventSubUrl: twitch.eventSubUrl }));

for (const signal of ["SIGINT", "SIGTERM"]) {
  process.once(signal, async () => {
    await twitch.close();
    process.exit(0);
  });
}
