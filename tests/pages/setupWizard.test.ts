import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { setClockForTests } from "../../pages/shell/clock";
import { resetEventsForTests } from "../../pages/shell/events";
import { getSetting } from "../../pages/store/settingsStore";
import { createSetupWizard, shouldLaunchSetupWizard } from "../../pages/dashboard/setupWizard/setupWizardFeature";
import { emptyTwitchCredentials } from "../../pages/twitch/twitchCredentials";
import { twitchCredentialProblem } from "../../pages/twitch/credentialFormat";
import { maskSecret } from "../../pages/wizard/wizardFields";
import { startWizard } from "../../pages/wizard/wizardPage";
import { captureOutput, closeAuthHost, openAuthHost, type AuthHost } from "./authFixtures";
import { byId, createFakeClock, deliverHostEvent, loadPage, settle } from "./pageFixtures";

const TOO_SHORT = "That looks too short — please check you copied the full value.";
const TOO_LONG = "That looks too long — please check you copied only this value.";
const BAD_CHARACTERS = "Twitch's values have only lowercase letters and digits — please check you copied the right value.";
const NO_SPACES = "Should not contain spaces.";
// Twitch's form: 30 lowercase letters and digits.
const CLIENT_ID = "abcdefghij0123456789klmnopqrst";
const CLIENT_SECRET = "s3cr3t0123456789abcdefghijklmn";
const AUTH_WINDOW_CLOSED = "The Twitch window was closed before you approved. Press the button to try again.";

describe("the values pasted into the wizard", () => {
  test.each([
    { title: "empty", value: "", message: "This field is required." },
    { title: "only spaces", value: "   ", message: "This field is required." },
    { title: "the tester's made-up ID", value: "abc123notreal", message: TOO_SHORT },
    { title: "29 characters", value: CLIENT_ID.slice(1), message: TOO_SHORT },
    { title: "31 characters", value: `${CLIENT_ID}a`, message: TOO_LONG },
    { title: "an upper-case letter", value: `A${CLIENT_ID.slice(1)}`, message: BAD_CHARACTERS },
    { title: "hyphens", value: "testclientid0123456789abcdefgh-0123456789abcde", message: BAD_CHARACTERS },
    { title: "inner space", value: `${CLIENT_ID.slice(0, 15)} ${CLIENT_ID.slice(15)}`, message: NO_SPACES },
    { title: "inner tab", value: `${CLIENT_ID.slice(0, 15)}\t${CLIENT_ID.slice(16)}`, message: NO_SPACES },
    { title: "30 characters", value: CLIENT_ID, message: "" },
    { title: "30 characters inside spaces and a newline", value: `  ${CLIENT_ID}\n `, message: "" },
    { title: "29 characters inside spaces", value: `  ${CLIENT_ID.slice(1)}  `, message: TOO_SHORT },
  ])("$title", ({ value, message }) => {
    expect(twitchCredentialProblem(value)).toBe(message);
  });

  test.each([
    { secret: "", shown: "••••" },
    { secret: "abcd", shown: "••••" },
    { secret: "abcdef", shown: "abcd••••" },
    { secret: "a".repeat(30), shown: `aaaa${"•".repeat(26)}` },
  ])("a secret of $secret.length characters shows as $shown", ({ secret, shown }) => {
    expect(maskSecret(secret)).toBe(shown);
  });
});

describe("launching the wizard from the dashboard", () => {
  let host: AuthHost;

  beforeEach(async () => {
    resetEventsForTests();
    host = await openAuthHost();
    host.handlers["window.set_focus"] = () => null;
  });
  afterEach(async () => {
    // The dashboard stops following a wizard once it is gone.
    deliverHostEvent("mirvak://window-destroyed", { label: "setup-wizard" });
    // Lifecycle events the fake host still has on its way must not reach the next test.
    await new Promise((resolve) => setTimeout(resolve, 10));
    closeAuthHost();
    vi.restoreAllMocks();
  });

  test.each([
    { title: "nothing stored", clientId: "", clientSecret: "", launches: true },
    { title: "a client ID only", clientId: "abcdefghijkl", clientSecret: "", launches: false },
    { title: "a secret only", clientId: "", clientSecret: "abcdefghijkl", launches: false },
  ])("at start-up with $title the wizard opens: $launches", ({ clientId, clientSecret, launches }) => {
    expect(shouldLaunchSetupWizard({ ...emptyTwitchCredentials(), clientId, clientSecret })).toBe(launches);
  });

  test("opens one wizard window however often it is launched, and a new one once that is gone", async () => {
    const wizard = createSetupWizard();
    await Promise.all([wizard.launchSetupWizard(), wizard.launchSetupWizard()]);
    await wizard.launchSetupWizard();
    await vi.waitFor(() => expect(host.windows.map((w) => w.label)).toContain("setup-wizard"));
    expect(host.created).toEqual([
      { label: "setup-wizard", url: "wizard.html", title: "Mirvak Setup Wizard", width: 1200, height: 800, center: true, resizable: false },
    ]);

    await wizard.launchSetupWizard();
    expect(host.created).toHaveLength(1);
    expect(host.calls.filter((c) => c.cmd === "window.list" || c.cmd === "window.set_focus")).toHaveLength(1);

    host.handlers["window.close"]?.({ label: "setup-wizard" });
    await vi.waitFor(async () => {
      await wizard.launchSetupWizard();
      expect(host.created).toHaveLength(2);
    });
  });

  test("a dashboard reloaded while the wizard is open focuses it instead of opening another", async () => {
    host.windows.push({
      label: "setup-wizard",
      url: "app://localhost/wizard.html",
      title: "",
      width: 1200,
      height: 800,
      center: true,
      resizable: false,
    });
    await createSetupWizard().launchSetupWizard();
    expect(host.created).toEqual([]);
    expect(host.calls.some((c) => c.cmd === "window.set_focus")).toBe(true);
  });

  test("a window that could not be made leaves the way open for the next launch", async () => {
    const output = captureOutput();
    host.failWindowCreation("no display");
    const wizard = createSetupWizard();
    await wizard.launchSetupWizard();
    await vi.waitFor(() =>
      expect(output.lines.filter((l) => l.startsWith("[Wizard] Failed to open setup wizard window:"))).toHaveLength(1),
    );
    host.failWindowCreation(null);
    await wizard.launchSetupWizard();
    expect(host.created).toHaveLength(2);
  });

  test("a wizard closed by its title bar takes the windows it reported along, and only the wizard's kinds", async () => {
    const wizardPage = new BroadcastChannel("mirvak_setup_wizard");
    const queries: unknown[] = [];
    wizardPage.onmessage = (event: MessageEvent) => queries.push(event.data);
    await createSetupWizard().launchSetupWizard();
    await vi.waitFor(() => expect(host.windows.map((w) => w.label)).toContain("setup-wizard"));
    for (const label of ["wizard-twitch-window-1", "twitch-auth-2", "chat-window"]) {
      host.windows.push({ label, url: "", title: "", width: 1, height: 1, center: false, resizable: true });
    }
    wizardPage.postMessage({ type: "wizard_windows", labels: ["wizard-twitch-window-1", "twitch-auth-2", "chat-window", "main"] });
    await new Promise((resolve) => setTimeout(resolve, 20));
    wizardPage.close();

    host.handlers["window.close"]?.({ label: "setup-wizard" });
    await vi.waitFor(() => expect(host.closed).toEqual(["setup-wizard", "wizard-twitch-window-1", "twitch-auth-2"]));
    expect(host.windows.map((w) => w.label)).toEqual(["main", "chat-window"]);
    // A wizard already open (the dashboard was reloaded) is asked what it has open.
    expect(queries).toEqual([{ type: "wizard_windows_query" }]);
  });
});

describe("the wizard page", () => {
  let host: AuthHost;
  const clock = createFakeClock(1_765_000_000_000);
  let panes: Array<Record<string, unknown>>;
  // How the next panes fail: refused by the host, or made and then unable to load Twitch.
  let paneFailure: { kind: "refused" | "load"; error: string } | null;
  let stopWizard: (() => void) | undefined;

  const CONSOLE_ADDRESS = "http://127.0.0.1:9/console/console/apps/create";
  const text = (id: string) => byId(id).textContent?.trim();
  const hidden = (id: string) => byId(id).classList.contains("hidden");
  const heading = () => byId("wizard-step-content").querySelector("h2")?.textContent;
  const stepText = () => byId("wizard-step-content").textContent ?? "";
  const navLabels = () => [...byId("wizard-nav").children].map((node) => node.textContent);
  const clickNav = (label: string) => {
    const button = [...byId("wizard-nav").querySelectorAll("button")].find((b) => b.textContent === label);
    if (!button) throw new Error(`No navigation button ${label}; there are ${navLabels().join(", ")}`);
    button.click();
  };
  const fill = (id: string, value: string) => {
    byId<HTMLInputElement>(id).value = value;
  };
  const type = (id: string, value: string) => {
    fill(id, value);
    byId(id).dispatchEvent(new Event("input"));
  };
  const openWindows = (prefix: string) => host.windows.map((w) => w.label).filter((label) => label.startsWith(prefix));

  beforeEach(async () => {
    resetEventsForTests();
    setClockForTests(clock.clock);
    loadPage("wizard.html");
    host = await openAuthHost();
    // The page runs in the wizard window, which the host lists with its logical size.
    (host.host as { label: string }).label = "setup-wizard";
    host.windows.push({
      label: "setup-wizard",
      url: "app://localhost/wizard.html",
      title: "",
      width: 1200,
      height: 800,
      center: true,
      resizable: false,
    });
    panes = [];
    paneFailure = null;
    host.handlers["webview.create"] = (args) => {
      panes.push(args);
      const failure = paneFailure;
      if (failure?.kind === "refused") throw new Error(failure.error);
      setTimeout(() => {
        deliverHostEvent("mirvak://webview-created", { label: args.label });
        if (failure) deliverHostEvent("mirvak://webview-error", { label: args.label, error: failure.error });
      }, 0);
      return null;
    };
    host.handlers["webview.close"] = (args) => {
      setTimeout(() => deliverHostEvent("mirvak://webview-destroyed", { label: args.label }), 0);
      return null;
    };
    host.handlers["opener.open_url"] = () => null;
  });
  afterEach(() => {
    stopWizard?.();
    stopWizard = undefined;
    setClockForTests(null);
    closeAuthHost();
    vi.restoreAllMocks();
  });

  test("starts visible on the welcome step with Twitch's console beside the steps", async () => {
    stopWizard = await startWizard();
    expect(document.documentElement.style.visibility).toBe("visible");
    expect(panes).toEqual([{ label: "wizard-twitch-pane", url: CONSOLE_ADDRESS, x: 0, y: 0, width: 740, height: 800 }]);
    expect(text("wizard-progress-label")).toBe("Step 1 of 6");
    expect(navLabels()).toEqual(["Not now", "Get Started"]);
    expect(hidden("wizard-separate-window-notice")).toBe(true);
    expect(hidden("wizard-console-unreachable")).toBe(true);
  });

  test("the progress label and the step headings give every step the same number", async () => {
    stopWizard = await startWizard();
    const seen: Array<[string | undefined, string | null | undefined]> = [];
    const record = () => seen.push([text("wizard-progress-label"), heading()]);
    record();
    clickNav("Get Started");
    record();
    clickNav("Next");
    record();
    clickNav("Next");
    record();
    fill("wizard-input-client-id", CLIENT_ID);
    clickNav("Next");
    record();
    fill("wizard-input-client-secret", CLIENT_SECRET);
    clickNav("Next");
    record();
    expect(seen).toEqual([
      ["Step 1 of 6", "Welcome to Mirvak"],
      ["Step 2 of 6", "Step 2: Sign in to Twitch"],
      ["Step 3 of 6", "Step 3: Register your application"],
      ["Step 4 of 6", "Step 4: Find your Client ID"],
      ["Step 5 of 6", "Step 5: Generate your Client Secret"],
      ["Step 6 of 6", "Step 6: Save & Connect"],
    ]);
  });

  test("walks the steps, refusing a Client ID or Secret not in Twitch's form beside the field, and keeping the trimmed values", async () => {
    stopWizard = await startWizard();
    byId("wizard-step-content").querySelector<HTMLButtonElement>(".wizard-link-button")?.click();
    expect(text("wizard-progress-label")).toBe("Step 4 of 6");
    expect(byId("wizard-progress-bar").style.width).toBe(`${(4 / 6) * 100}%`);
    const id = byId<HTMLInputElement>("wizard-input-client-id");
    expect(id.getAttribute("aria-describedby")).toBe("wizard-client-id-hint wizard-client-id-error");
    expect(text("wizard-client-id-hint")).toBe("Twitch shows it as 30 lowercase letters and digits.");

    for (const { value, message } of [
      { value: "abc123notreal", message: TOO_SHORT },
      { value: CLIENT_ID.toUpperCase(), message: BAD_CHARACTERS },
      { value: `${CLIENT_ID.slice(0, 10)} ${CLIENT_ID.slice(10)}`, message: NO_SPACES },
    ]) {
      fill("wizard-input-client-id", value);
      clickNav("Next");
      expect([text("wizard-client-id-error"), id.getAttribute("aria-invalid")]).toEqual([message, "true"]);
      expect(text("wizard-progress-label")).toBe("Step 4 of 6");
      expect(document.activeElement).toBe(id);
    }
    // The message goes as soon as the value is right.
    type("wizard-input-client-id", `  ${CLIENT_ID}  `);
    expect([text("wizard-client-id-error"), id.getAttribute("aria-invalid")]).toEqual(["", "false"]);
    clickNav("Next");
    expect(text("wizard-progress-label")).toBe("Step 5 of 6");
    const secret = byId<HTMLInputElement>("wizard-input-client-secret");
    expect(secret.type).toBe("password");

    clickNav("Next");
    expect([text("wizard-client-secret-error"), secret.getAttribute("aria-invalid")]).toEqual(["This field is required.", "true"]);
    fill("wizard-input-client-secret", CLIENT_SECRET.slice(1));
    clickNav("Next");
    expect(text("wizard-client-secret-error")).toBe(TOO_SHORT);
    fill("wizard-input-client-secret", CLIENT_SECRET);
    clickNav("Next");
    expect(text("wizard-progress-label")).toBe("Step 6 of 6");
    const codes = [...byId("wizard-step-content").querySelectorAll("code")].map((c) => c.textContent);
    expect(codes).toEqual([CLIENT_ID, `s3cr${"•".repeat(26)}`]);
    expect(navLabels()).toEqual(["Back"]);

    // Going back shows the values entered so far.
    clickNav("Back");
    expect(byId<HTMLInputElement>("wizard-input-client-secret").value).toBe(CLIENT_SECRET);
  });

  test("a pasted value is never markup in the page", async () => {
    stopWizard = await startWizard();
    byId("wizard-step-content").querySelector<HTMLButtonElement>(".wizard-link-button")?.click();
    fill("wizard-input-client-id", "<img/src=x/onerror=alert(1)>");
    clickNav("Next");
    expect(byId("wizard-step-content").querySelector("img")).toBeNull();
    expect(text("wizard-client-id-error")).toBe(BAD_CHARACTERS);
    expect(text("wizard-progress-label")).toBe("Step 4 of 6");
  });

  test.each([
    { title: "the pane cannot be made", failure: { kind: "refused" as const, error: "no child webviews here" } },
    { title: "the user asks for it", click: true },
  ])("Twitch's console moves to a window of its own when $title", async ({ failure, click }) => {
    const output = captureOutput();
    paneFailure = failure ?? null;
    stopWizard = await startWizard();
    if (click) byId("wizard-open-separate").click();
    await vi.waitFor(() => expect(host.created.map((w) => w.label)).toEqual([`wizard-twitch-window-${clock.clock.now()}`]));
    expect(host.created[0]).toMatchObject({ url: CONSOLE_ADDRESS, title: "Twitch Developer Console", width: 720, height: 820 });
    if (click) expect(host.calls.filter((c) => c.cmd === "webview.close").map((c) => c.args)).toEqual([{ label: "wizard-twitch-pane" }]);
    expect(hidden("wizard-separate-window-notice")).toBe(false);
    expect(hidden("wizard-console-unreachable")).toBe(true);
    // The steps point at that window, not at the empty left side.
    expect(stepText()).toContain("Everything in the Twitch Developer Console window is Twitch's own website.");
    expect(stepText()).not.toContain("on the left");
    expect(text("wizard-reassurance")).toContain("directly with Twitch in its own window");
    if (!click) expect(output.lines.some((l) => l.startsWith("[Wizard] Twitch pane failed to load. Payload:"))).toBe(true);
  });

  test("a console that cannot be reached is replaced by our own message, with the browser and another try", async () => {
    const output = captureOutput();
    paneFailure = { kind: "load", error: "Error resolving “dev.twitch.tv”: Name or service not known" };
    stopWizard = await startWizard();
    await vi.waitFor(() => expect(hidden("wizard-console-unreachable")).toBe(false));
    expect(output.lines.some((l) => l.startsWith("[Wizard] Twitch pane failed to load. Payload:"))).toBe(true);
    // The pane with WebKit's error page is gone, and no window is opened to fail the same way.
    expect(host.calls.filter((c) => c.cmd === "webview.close").map((c) => c.args)).toEqual([{ label: "wizard-twitch-pane" }]);
    expect(host.created).toEqual([]);
    expect(text("wizard-console-unreachable-text")).toBe("Twitch's developer console could not be reached.");
    expect(byId("wizard-console-unreachable-text").getAttribute("role")).toBe("alert");
    expect(text("wizard-console-unreachable-detail")).toBe("Details: Error resolving “dev.twitch.tv”: Name or service not known");
    expect(stepText()).not.toContain("Everything on the left is Twitch's own website");
    expect(stepText()).toContain("the left side shows a message from Mirvak instead of Twitch's website");
    expect(text("wizard-reassurance")).not.toContain("on the left");
    clickNav("Get Started");
    expect(stepText()).toContain("In Twitch's developer console, sign in");

    for (const id of ["wizard-console-open-browser", "wizard-console-retry"]) {
      expect(byId(id).tagName).toBe("BUTTON");
      expect(byId(id).getAttribute("aria-label")).toMatch(/Twitch's developer console/);
    }
    byId("wizard-console-open-browser").click();
    await vi.waitFor(() =>
      expect(host.calls.filter((c) => c.cmd === "opener.open_url").map((c) => c.args)).toEqual([{ url: CONSOLE_ADDRESS }]),
    );
    await vi.waitFor(() => expect(text("wizard-console-status")).toMatch(/^Twitch's developer console opened in your web browser\./));
    expect(stepText()).toContain("In your web browser, sign in");

    // Twitch is back: trying again embeds the console once more and the message goes.
    paneFailure = null;
    byId("wizard-console-retry").click();
    await vi.waitFor(() => expect(panes).toHaveLength(2));
    expect(panes[1]).toEqual(panes[0]);
    expect(hidden("wizard-console-unreachable")).toBe(true);
    expect(stepText()).toContain("On the left, sign in");
    expect(text("wizard-reassurance")).toContain("directly with Twitch on the left");
  });

  test("a browser that cannot be opened is said so beside the button", async () => {
    captureOutput();
    paneFailure = { kind: "load", error: "Connection refused" };
    host.handlers["opener.open_url"] = () => {
      throw new Error("xdg-open: not found");
    };
    stopWizard = await startWizard();
    await vi.waitFor(() => expect(hidden("wizard-console-unreachable")).toBe(false));
    byId("wizard-console-open-browser").click();
    await vi.waitFor(() => expect(text("wizard-console-status")).toBe("Your web browser could not be opened: xdg-open: not found"));
    expect(byId("wizard-console-status").getAttribute("role")).toBe("status");
  });

  test("a console window that cannot load Twitch is closed, the message shown, and trying again opens another", async () => {
    captureOutput();
    stopWizard = await startWizard();
    byId("wizard-open-separate").click();
    const first = `wizard-twitch-window-${clock.clock.now()}`;
    await vi.waitFor(() => expect(openWindows("wizard-twitch-window-")).toEqual([first]));
    deliverHostEvent("mirvak://window-error", { label: first, error: "Could not connect: Connection refused" });
    await vi.waitFor(() => expect(host.closed).toEqual([first]));
    expect(hidden("wizard-console-unreachable")).toBe(false);
    expect(hidden("wizard-separate-window-notice")).toBe(true);
    expect(text("wizard-console-unreachable-detail")).toBe("Details: Could not connect: Connection refused");

    clock.advance(1000);
    byId("wizard-console-retry").click();
    await vi.waitFor(() => expect(openWindows("wizard-twitch-window-")).toEqual([`wizard-twitch-window-${clock.clock.now()}`]));
    expect(hidden("wizard-console-unreachable")).toBe(true);
    expect(hidden("wizard-separate-window-notice")).toBe(false);
  });

  test("closing the dashboard closes the wizard and the console windows it opened", async () => {
    stopWizard = await startWizard();
    byId("wizard-open-separate").click();
    await vi.waitFor(() => expect(host.windows.some((w) => w.label.startsWith("wizard-twitch-window-"))).toBe(true));
    host.handlers["window.close"]?.({ label: "main" });
    await vi.waitFor(() => expect(host.closed).toEqual(["main", `wizard-twitch-window-${clock.clock.now()}`, "setup-wizard"]));
  });

  test("copying the redirect address confirms for a moment", async () => {
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    stopWizard = await startWizard();
    clickNav("Get Started");
    clickNav("Next");
    const copy = byId<HTMLButtonElement>("wizard-copy-redirect");
    copy.click();
    await settle();
    expect(writeText).toHaveBeenCalledWith("http://localhost:1420/auth-callback");
    expect([copy.textContent, copy.classList.contains("copied")]).toEqual(["✅ Copied!", true]);
    clock.advance(1500);
    expect([copy.textContent, copy.classList.contains("copied")]).toEqual(["📋 Copy", false]);
  });

  async function reachAuthorizeStep(): Promise<HTMLButtonElement> {
    stopWizard = await startWizard();
    byId("wizard-step-content").querySelector<HTMLButtonElement>(".wizard-link-button")?.click();
    fill("wizard-input-client-id", CLIENT_ID);
    clickNav("Next");
    fill("wizard-input-client-secret", CLIENT_SECRET);
    clickNav("Next");
    return authorizeButton();
  }
  const authorizeButton = () => {
    const button = byId("wizard-step-content").querySelector<HTMLButtonElement>(".wizard-authorize-btn");
    if (!button) throw new Error("no authorize button");
    return button;
  };
  const authWindow = () => `twitch-auth-${clock.clock.now()}`;

  test("authorizing stores the values and opens Twitch; the dashboard's completion notice connects and closes the wizard", async () => {
    const output = captureOutput();
    const fetchSpy = vi.spyOn(globalThis, "fetch");
    const button = await reachAuthorizeStep();
    button.click();
    await vi.waitFor(() => expect(openWindows("twitch-auth-")).toEqual([authWindow()]));
    await vi.waitFor(() => expect(button.textContent).toBe("Waiting for you to authorize on Twitch..."));
    expect(button.disabled).toBe(true);
    expect(await getSetting("twitch_client_id", "")).toBe(CLIENT_ID);
    expect(host.credentials.get("twitch_client_secret")).toBe(CLIENT_SECRET);
    expect(host.calls.some((c) => c.cmd === "start_oauth_callback_listener")).toBe(true);
    const pending = await getSetting("twitch_oauth_state", "");
    expect(pending).not.toBe("");

    // The redirect reaches every page; only the dashboard exchanges the code. The host then
    // closes the authorization window, which is no reason to give the button back.
    deliverHostEvent("oauth-callback", `code=abc&state=${pending}`);
    host.handlers["window.close"]?.({ label: authWindow() });
    await settle();
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(fetchSpy).not.toHaveBeenCalled();
    expect(await getSetting("twitch_oauth_state", "")).toBe(pending);
    expect([button.disabled, text("wizard-authorize-note")]).toEqual([true, ""]);

    const channel = new BroadcastChannel("mirvak_oauth");
    channel.postMessage({ type: "oauth_complete" });
    channel.close();
    await vi.waitFor(() => expect(heading()).toBe("✅ Connected!"));
    expect(navLabels()).toEqual(["", "Close Window"]);
    expect(text("wizard-progress-label")).toBe("Step 6 of 6");

    clock.advance(1999);
    await settle();
    expect(host.closed).not.toContain("setup-wizard");
    clock.advance(1);
    await vi.waitFor(() => expect(host.closed).toEqual(expect.arrayContaining(["setup-wizard"])));
    expect(host.calls.filter((c) => c.cmd === "webview.close").map((c) => c.args)).toEqual([{ label: "wizard-twitch-pane" }]);
    expect(output.lines.join("\n")).not.toContain(CLIENT_SECRET);
  });

  test("an authorization window closed before the approval gives the button back with a note", async () => {
    captureOutput();
    const button = await reachAuthorizeStep();
    button.click();
    await vi.waitFor(() => expect(openWindows("twitch-auth-")).toEqual([authWindow()]));
    expect(button.disabled).toBe(true);

    host.handlers["window.close"]?.({ label: authWindow() });
    await vi.waitFor(() => expect(button.disabled).toBe(false));
    expect(button.textContent).toBe("🔐 Authorize with Twitch");
    expect(text("wizard-authorize-note")).toBe(AUTH_WINDOW_CLOSED);
    expect(byId("wizard-authorize-note").getAttribute("role")).toBe("alert");
    // That sign-in can no longer be answered.
    await vi.waitFor(async () => expect(await getSetting("twitch_oauth_state", "")).toBe(""));

    // The next try works as the first did, and closing an older window does not end it.
    clock.advance(1000);
    button.click();
    await vi.waitFor(() => expect(openWindows("twitch-auth-")).toEqual([authWindow()]));
    await vi.waitFor(() => expect(button.textContent).toBe("Waiting for you to authorize on Twitch..."));
    expect([button.disabled, text("wizard-authorize-note")]).toEqual([true, ""]);
  });

  test("Twitch's refusal gives the button back and says what Twitch said", async () => {
    captureOutput();
    const button = await reachAuthorizeStep();
    button.click();
    await vi.waitFor(() => expect(openWindows("twitch-auth-")).toEqual([authWindow()]));
    deliverHostEvent("oauth-callback-error", "Could not start local callback listener: Address already in use");
    await settle();
    expect(button.disabled).toBe(true);
    deliverHostEvent("oauth-callback-error", "Twitch sign-in did not complete: The user denied you access");
    await vi.waitFor(() => expect(button.disabled).toBe(false));
    expect(text("wizard-authorize-note")).toBe(
      "Twitch sign-in did not complete: The user denied you access Press the button to try again.",
    );
  });

  test("closing the wizard closes the console window and the authorization window it opened", async () => {
    captureOutput();
    const button = await reachAuthorizeStep();
    byId("wizard-open-separate").click();
    const consoleWindow = `wizard-twitch-window-${clock.clock.now()}`;
    await vi.waitFor(() => expect(openWindows("wizard-twitch-window-")).toEqual([consoleWindow]));
    clock.advance(1000);
    button.click();
    await vi.waitFor(() => expect(openWindows("twitch-auth-")).toEqual([authWindow()]));

    for (const back of [6, 5, 4, 3, 2]) {
      expect(text("wizard-progress-label")).toBe(`Step ${back} of 6`);
      clickNav("Back");
    }
    clickNav("Not now");
    await vi.waitFor(() => expect(host.closed).toEqual([consoleWindow, authWindow(), "setup-wizard"]));
    expect(host.windows.map((w) => w.label)).toEqual(["main"]);
  });

  test("an authorization that cannot start says why in the wizard and gives the button back", async () => {
    const output = captureOutput();
    const button = await reachAuthorizeStep();
    host.failWindowCreation("no display");
    button.click();
    await vi.waitFor(() => expect(text("wizard-authorize-note")).toBe("OAuth Error: no display"));
    expect([button.disabled, button.textContent]).toEqual([false, "🔐 Authorize with Twitch"]);
    expect(output.alerts).toEqual([]);
  });
});
