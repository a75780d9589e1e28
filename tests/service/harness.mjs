// Runs the real service binary for the service suite: on a fresh SQLite file or a fresh
// PostgreSQL database of the cluster scripts/with-postgres.sh started, against the fake Twitch.

import { spawn, execFile } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { randomUUID } from "node:crypto";
import { DASHBOARD_SCOPES } from "../fakes/twitch/world.mjs";

const run = promisify(execFile);

export const binary = process.env.MIRVAK_SERVICE_BINARY;
if (!binary) throw new Error("MIRVAK_SERVICE_BINARY names the mirvak-service executable to test");

export const postgresUrl = process.env.MIRVAK_TEST_POSTGRES_URL;

/** The database kinds to run a suite on; PostgreSQL only when a cluster was provided. */
export const databaseKinds = postgresUrl ? ["sqlite", "postgresql"] : ["sqlite"];

const scratch = [];
process.on("exit", () => scratch.forEach((dir) => rmSync(dir, { recursive: true, force: true })));

export function scratchDir() {
  const dir = mkdtempSync(path.join(tmpdir(), "mirvak-service-test-"));
  scratch.push(dir);
  return dir;
}

/** A database address no other test uses. */
export async function freshDatabase(kind) {
  if (kind === "sqlite") return `sqlite://${path.join(scratchDir(), "service.db")}`;
  const name = `svc_${randomUUID().replaceAll("-", "")}`;
  await run("psql", [postgresUrl, "-q", "-c", `CREATE DATABASE ${name}`]);
  return postgresUrl.replace(/^postgresql:\/\/\/[^?]*/, `postgresql:///${name}`);
}

/** Adds a user and a token of theirs carrying the dashboard's scopes to the fake Twitch. */
export function addUserWithToken(twitch, { id, login, token }) {
  if (!twitch.world.users.some((user) => user.id === id)) twitch.addUser({ id, login, display_name: login });
  twitch.world.tokens.push({
    accessToken: token, refreshToken: `${token}-refresh`, clientId: "testclientid0123456789abcdefgh", userId: id,
    scopes: [...DASHBOARD_SCOPES], expiresAt: null,
  });
}

export async function startService({ database, twitch, args = [] }) {
  const child = spawn(binary, [
    "--listen", "127.0.0.1:0", "--database", database, "--data-dir", scratchDir(),
    "--twitch-identity-url", twitch.identityUrl, "--twitch-helix-url", twitch.helixUrl, ...args,
  ], { stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => { stderr += chunk; });
  const baseUrl = await new Promise((resolve, reject) => {
    let stdout = "";
    child.stdout.on("data", (chunk) => {
      stdout += chunk;
      const found = stdout.match(/listening on (http:\/\/\S+)/);
      if (found) resolve(found[1]);
    });
    child.once("exit", (code) => reject(new Error(`mirvak-service exited with ${code}: ${stderr}`)));
  });
  return {
    baseUrl,
    pid: child.pid,
    stderr: () => stderr,
    /** Sends a signal; answers the exit code once the service has exited. */
    signal(name) {
      const exited = new Promise((resolve) => child.once("exit", (code) => resolve(code)));
      child.kill(name);
      return exited;
    },
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((resolve) => child.once("exit", resolve));
      child.kill("SIGTERM");
      await exited;
    },
  };
}

/** `mirvak-service admin ...` on a database; answers {code, stdout, stderr}. */
export async function admin(database, ...args) {
  try {
    const { stdout, stderr } = await run(binary, ["admin", "--database", database, ...args]);
    return { code: 0, stdout, stderr };
  } catch (error) {
    return { code: error.code, stdout: error.stdout, stderr: error.stderr };
  }
}

/** POSTs a JSON body (or raw text) and answers the status and the parsed body. */
export async function post(baseUrl, endpoint, body, headers = {}) {
  const response = await fetch(`${baseUrl}${endpoint}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...headers },
    body: typeof body === "string" ? body : JSON.stringify(body),
  });
  return { status: response.status, headers: response.headers, body: await readBody(response) };
}

export async function request(baseUrl, endpoint, init = {}) {
  const response = await fetch(`${baseUrl}${endpoint}`, init);
  return { status: response.status, headers: response.headers, body: await readBody(response) };
}

async function readBody(response) {
  const type = response.headers.get("content-type") ?? "";
  if (type.startsWith("application/json")) return response.json();
  return Buffer.from(await response.arrayBuffer());
}
