// A small W3C WebDriver client over fetch: just the commands the scenarios use, each one a
// plain HTTP request to WebKitWebDriver. Elements are plain records holding the reference the
// driver handed out; every failure is an Error naming the command and the driver's error code.

import { writeFile, mkdir } from "node:fs/promises";
import { dirname } from "node:path";

// The key under which W3C WebDriver carries element references in JSON.
const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";
const REQUEST_TIMEOUT_MS = 60_000;

async function request(baseUrl, method, path, body) {
  let response;
  try {
    response = await fetch(baseUrl + path, {
      method,
      headers: body === undefined ? {} : { "content-type": "application/json; charset=utf-8" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
    });
  } catch (cause) {
    throw new Error(`WebDriver ${method} ${path}: no answer (${cause.message})`, { cause });
  }
  const text = await response.text();
  let answer;
  try {
    answer = JSON.parse(text);
  } catch {
    throw new Error(`WebDriver ${method} ${path}: HTTP ${response.status}, not JSON: ${text.slice(0, 200)}`);
  }
  const value = answer?.value;
  if (!response.ok || (value && typeof value === "object" && typeof value.error === "string")) {
    /** @type {Error & { code?: string }} */
    const error = new Error(`WebDriver ${method} ${path}: ${value?.error ?? response.status}: ${value?.message ?? text.slice(0, 200)}`);
    error.name = "WebDriverError";
    error.code = value?.error ?? `http ${response.status}`;
    throw error;
  }
  return value;
}

/** Asks the driver whether it can create a session (the /status endpoint). */
export async function driverReady(driverUrl) {
  try {
    const value = await request(driverUrl, "GET", "/status");
    return value?.ready === true;
  } catch {
    return false;
  }
}

/** Quotes a text as an XPath string literal, whatever quotes it holds. */
export function xpathLiteral(text) {
  if (!text.includes('"')) return `"${text}"`;
  if (!text.includes("'")) return `'${text}'`;
  return `concat(${text.split('"').map((part) => `"${part}"`).join(`, '"', `)})`;
}

/** Quotes a text as a CSS string for attribute selectors. */
export function cssString(text) {
  return `"${text.replace(/\\/g, "\\\\").replace(/"/g, '\\"').replace(/\n/g, "\\a ")}"`;
}

/** Starts a session; capabilities as the W3C "capabilities" member ({alwaysMatch, firstMatch}). */
export async function newSession(driverUrl, capabilities) {
  const value = await request(driverUrl, "POST", "/session", { capabilities });
  return bindSession(driverUrl, value.sessionId, value.capabilities);
}

function bindSession(driverUrl, sessionId, capabilities) {
  const call = (method, path, body) => request(driverUrl, method, `/session/${sessionId}${path}`, body);

  // Arguments and results of scripts carry elements as references: convert both ways.
  const toWire = (value) => {
    if (Array.isArray(value)) return value.map(toWire);
    if (value && typeof value === "object" && typeof value.elementId === "string") return { [ELEMENT_KEY]: value.elementId };
    if (value && typeof value === "object") return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, toWire(v)]));
    return value;
  };
  const fromWire = (value) => {
    if (Array.isArray(value)) return value.map(fromWire);
    if (value && typeof value === "object" && typeof value[ELEMENT_KEY] === "string") return bindElement(value[ELEMENT_KEY]);
    if (value && typeof value === "object") return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, fromWire(v)]));
    return value;
  };

  const find = async (parentPath, using, value) => bindElement((await call("POST", `${parentPath}/element`, { using, value }))[ELEMENT_KEY]);
  const findAll = async (parentPath, using, value) =>
    (await call("POST", `${parentPath}/elements`, { using, value })).map((ref) => bindElement(ref[ELEMENT_KEY]));

  function bindElement(elementId) {
    const path = `/element/${elementId}`;
    return {
      elementId,
      /** A native click: the driver moves the real pointer to the element's centre and presses it. */
      click: () => call("POST", `${path}/click`, {}),
      text: () => call("GET", `${path}/text`),
      attribute: (name) => call("GET", `${path}/attribute/${encodeURIComponent(name)}`),
      property: (name) => call("GET", `${path}/property/${encodeURIComponent(name)}`),
      css: (name) => call("GET", `${path}/css/${encodeURIComponent(name)}`),
      displayed: () => call("GET", `${path}/displayed`),
      enabled: () => call("GET", `${path}/enabled`),
      rect: () => call("GET", `${path}/rect`),
      sendKeys: (text) => call("POST", `${path}/value`, { text }),
      clear: () => call("POST", `${path}/clear`, {}),
      findElement: (css) => find(path, "css selector", css),
      findElements: (css) => findAll(path, "css selector", css),
    };
  }

  // The innermost elements with the text: those matching whose children do not match again,
  // so a wrapper that holds nothing but the same text is skipped.
  const textXpath = (text, tag, exact) => {
    const test = exact ? `normalize-space(.)=${xpathLiteral(text)}` : `contains(normalize-space(.), ${xpathLiteral(text)})`;
    return `//${tag}[${test}][not(*[${test}])]`;
  };

  return {
    sessionId,
    capabilities,
    findElement: (css) => find("", "css selector", css),
    findElements: (css) => findAll("", "css selector", css),
    /** The first innermost element whose whole text is the text (or contains it, with exact false). */
    findElementByText: (text, { tag = "*", exact = true } = {}) => find("", "xpath", textXpath(text, tag, exact)),
    findElementByAttribute: (name, value) => find("", "css selector", `[${name}=${cssString(value)}]`),
    execute: async (script, ...args) => fromWire(await call("POST", "/execute/sync", { script, args: toWire(args) })),
    executeAsync: async (script, ...args) => fromWire(await call("POST", "/execute/async", { script, args: toWire(args) })),
    navigateTo: (url) => call("POST", "/url", { url }),
    url: () => call("GET", "/url"),
    title: () => call("GET", "/title"),
    windowHandle: () => call("GET", "/window"),
    windowHandles: () => call("GET", "/window/handles"),
    switchToWindow: (handle) => call("POST", "/window", { handle }),
    closeWindow: () => call("DELETE", "/window"),
    windowRect: () => call("GET", "/window/rect"),
    performActions: (actions) => call("POST", "/actions", { actions }),
    releaseActions: () => call("DELETE", "/actions"),
    /** Moves the mouse to a point of the viewport (CSS pixels) and clicks there with the left button. */
    clickAt: async (x, y) => {
      await call("POST", "/actions", {
        actions: [
          {
            type: "pointer",
            id: "mouse",
            parameters: { pointerType: "mouse" },
            actions: [
              { type: "pointerMove", duration: 0, origin: "viewport", x: Math.round(x), y: Math.round(y) },
              { type: "pointerDown", button: 0 },
              { type: "pointerUp", button: 0 },
            ],
          },
        ],
      });
      await call("DELETE", "/actions");
    },
    /** The text of the page's open alert, confirmation or prompt; fails with "no such alert" when none is open. */
    alertText: () => call("GET", "/alert/text"),
    /** Presses OK in the open dialog. */
    acceptAlert: () => call("POST", "/alert/accept", {}),
    /** Presses Cancel in the open dialog (OK for a plain alert). */
    dismissAlert: () => call("POST", "/alert/dismiss", {}),
    /** Waits for a dialog to open and answers its text; nothing else may talk to the page meanwhile. */
    waitForAlert: (timeoutMs = 15_000) =>
      waitUntil(() => call("GET", "/alert/text").then((text) => ({ text })), { timeoutMs, what: "a dialog to open" }).then(
        ({ text }) => text,
      ),
    /** A PNG of the current window's viewport. */
    screenshot: async () => Buffer.from(await call("GET", "/screenshot"), "base64"),
    saveScreenshot: async (file) => {
      const png = Buffer.from(await call("GET", "/screenshot"), "base64");
      await mkdir(dirname(file), { recursive: true });
      await writeFile(file, png);
      return file;
    },
    delete: () => call("DELETE", ""),
  };
}

/**
 * Calls check until it returns a truthy value and returns that; errors thrown by check count as
 * "not yet" (an element not there yet) and the last one is reported if time runs out.
 */
export async function waitUntil(check, { timeoutMs = 10_000, intervalMs = 100, what = "the condition" } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  let lastValue;
  for (;;) {
    try {
      lastValue = await check();
      if (lastValue) return lastValue;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() >= deadline) {
      const detail = lastError ? `; last error: ${lastError.message}` : `; last value: ${JSON.stringify(lastValue)}`;
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${detail}`);
    }
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}
