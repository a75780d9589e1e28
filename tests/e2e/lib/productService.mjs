// The real product service for end-to-end scenarios: the `mirvak-service` binary on the address
// the test build points at (MIRVAK_SERVICE_PORT, 17404 by default, base path /mvc), on a fresh
// SQLite file, checking tokens against the fake Twitch. CTest passes the binary as
// MIRVAK_SERVICE_BINARY.

import { spawn } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const SERVICE_PORT = Number(process.env.MIRVAK_SERVICE_PORT || 17404);
export const SERVICE_BASE_URL = `http://127.0.0.1:${SERVICE_PORT}/mvc`;

function launch(binary, args) {
  const child = spawn(binary, args, { stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += String(chunk)));
  return new Promise((resolve, reject) => {
    let stdout = "";
    child.stdout.on("data", (chunk) => {
      stdout += String(chunk);
      if (/listening on http:\/\/\S+/.test(stdout)) resolve(child);
    });
    child.once("exit", (code) => reject(new Error(`mirvak-service exited with ${code}: ${stderr}`)));
  });
}

/**
 * Starts the service for the fake Twitch. stop() ends it; start() brings it back on the same
 * address and database, as after an outage.
 *
 * @param {{ identityUrl: string, helixUrl: string }} twitch
 */
export async function startProductService(twitch, extraArgs = []) {
  const binary = process.env.MIRVAK_SERVICE_BINARY;
  if (!binary) throw new Error("MIRVAK_SERVICE_BINARY is not set: run the scenario through CTest");
  const dir = await mkdtemp(join(tmpdir(), "mirvak-e2e-service-"));
  const args = [
    "--listen", `127.0.0.1:${SERVICE_PORT}`, "--database", `sqlite://${join(dir, "service.db")}`, "--data-dir", dir,
    "--twitch-identity-url", twitch.identityUrl, "--twitch-helix-url", twitch.helixUrl, ...extraArgs,
  ];
  let child = null;
  const service = {
    baseUrl: SERVICE_BASE_URL,
    async start() {
      if (!child) child = await launch(binary, args);
    },
    async stop() {
      if (!child) return;
      const running = child;
      child = null;
      if (running.exitCode !== null || running.signalCode !== null) return;
      const exited = new Promise((resolve) => running.once("exit", resolve));
      running.kill("SIGTERM");
      await exited;
    },
    /** POSTs a JSON body to an endpoint path; resolves { status, body }. */
    async post(path, body) {
      const response = await fetch(`${SERVICE_BASE_URL}${path}`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
      });
      return { status: response.status, body: await response.json().catch(() => ({})) };
    },
    async close() {
      await service.stop();
      await rm(dir, { recursive: true, force: true });
    },
  };
  await service.start();
  return service;
}
