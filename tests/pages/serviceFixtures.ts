// The real product service for page tests: the `mirvak-service` binary on a fresh SQLite file,
// checking tokens against the fake Twitch. CTest passes the binary as MIRVAK_SERVICE_BINARY; a
// plain `npx vitest run` without it skips the suites that need it.
// Also a scripted HTTP server for answers the real service never gives (a chosen status, no
// answer at all), so the client's handling of them is seen over real HTTP too.

import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";

export const serviceBinary = process.env.MIRVAK_SERVICE_BINARY ?? "";
export const SERVICE_SKIP_REASON = "MIRVAK_SERVICE_BINARY is not set: run through CTest (page_tests) to test against the real service";

export interface RunningService {
  // Ends in "/mvc", like the build value.
  baseUrl: string;
  port: number;
  database: string;
  stop(): Promise<void>;
  // Starts again on the same address and database, as after a restart of the service.
  restart(): Promise<void>;
}

const scratchDirs: string[] = [];

export function removeServiceScratch(): void {
  for (const dir of scratchDirs.splice(0)) rmSync(dir, { recursive: true, force: true });
}

function launch(args: string[]): Promise<{ child: ChildProcess; baseUrl: string }> {
  const child = spawn(serviceBinary, args, { stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr?.on("data", (chunk) => (stderr += String(chunk)));
  return new Promise((resolve, reject) => {
    let stdout = "";
    child.stdout?.on("data", (chunk) => {
      stdout += String(chunk);
      const found = stdout.match(/listening on (http:\/\/\S+)/);
      if (found?.[1]) resolve({ child, baseUrl: found[1] });
    });
    child.once("exit", (code) => reject(new Error(`mirvak-service exited with ${code}: ${stderr}`)));
  });
}

export async function startService(twitch: { identityUrl: string; helixUrl: string }, extraArgs: string[] = []): Promise<RunningService> {
  const dir = mkdtempSync(path.join(tmpdir(), "mirvak-page-service-"));
  scratchDirs.push(dir);
  const database = `sqlite://${path.join(dir, "service.db")}`;
  const argsFor = (listen: string) => [
    "--listen",
    listen,
    "--database",
    database,
    "--data-dir",
    dir,
    "--twitch-identity-url",
    twitch.identityUrl,
    "--twitch-helix-url",
    twitch.helixUrl,
    ...extraArgs,
  ];
  let { child, baseUrl } = await launch(argsFor("127.0.0.1:0"));
  const port = Number(new URL(baseUrl).port);
  const service: RunningService = {
    baseUrl: baseUrl.replace(/\/+$/, ""),
    port,
    database,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = new Promise((resolve) => child.once("exit", resolve));
      child.kill("SIGTERM");
      await exited;
    },
    async restart() {
      await service.stop();
      ({ child } = await launch(argsFor(`127.0.0.1:${port}`)));
    },
  };
  return service;
}

export interface ScriptedAnswer {
  status: number;
  body?: string;
  // Never answer: the request hangs until the client gives up.
  hang?: boolean;
}

export interface ScriptedServer {
  baseUrl: string;
  received: Array<{ path: string; body: Record<string, unknown> }>;
  // Answers in order; when they run out every request gets 200 {"ok":true}.
  answers: ScriptedAnswer[];
  close(): Promise<void>;
}

export async function startScriptedServer(): Promise<ScriptedServer> {
  const hanging: ServerResponse[] = [];
  const scripted: ScriptedServer = { baseUrl: "", received: [], answers: [], close: async () => {} };
  const server: Server = createServer((request: IncomingMessage, response: ServerResponse) => {
    let text = "";
    request.on("data", (chunk) => (text += String(chunk)));
    request.on("end", () => {
      let body: Record<string, unknown> = {};
      try {
        body = JSON.parse(text) as Record<string, unknown>;
      } catch {
        body = { unparsed: text };
      }
      scripted.received.push({ path: request.url ?? "", body });
      const answer = scripted.answers.shift() ?? { status: 200, body: '{"ok":true}' };
      if (answer.hang) {
        hanging.push(response);
        return;
      }
      response.writeHead(answer.status, { "Content-Type": "application/json" });
      response.end(answer.body ?? "");
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  scripted.baseUrl = `http://127.0.0.1:${(server.address() as AddressInfo).port}/mvc`;
  scripted.close = async () => {
    for (const response of hanging) response.destroy();
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
  };
  return scripted;
}

// An address on which nothing listens: every request fails without an answer.
export async function deadAddress(): Promise<string> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const port = (server.address() as AddressInfo).port;
  await new Promise((resolve) => server.close(resolve));
  return `http://127.0.0.1:${port}/mvc`;
}

// `mirvak-service admin ...` on a running service's database.
export async function serviceAdmin(service: RunningService, ...args: string[]): Promise<string> {
  const { execFile } = await import("node:child_process");
  return new Promise((resolve, reject) => {
    execFile(serviceBinary, ["admin", "--database", service.database, ...args], (error, stdout, stderr) => {
      if (error) reject(new Error(`admin ${args.join(" ")} failed: ${stderr}`));
      else resolve(stdout);
    });
  });
}
