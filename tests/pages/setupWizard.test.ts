import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { setClockForTests } from "../../pages/shell/clock";
import { resetEventsForTests } from "../../pages/shell/events";
import { getSetting } from "../../pages/store/settingsStore";
import { createSetupWizard, shouldLaunchSetupWizard } from "../../pages/dashboard/setupWizard/setupWizardFeature";
import { emptyTwitchCredentials } from "../../pages/twitch/twitchCredentials";
import { maskSecret, validateWizardField } from "../../pages/wizard/wizardFields";
import { startWizard } from "../../pages/wizard/wizardPage";
import { captureOutput, closeAuthHost, openAuthHost, type AuthHost } from "./authFixtures";
import { byId, createFakeClock, deliverHostEvent, loadPage, settle } from "./pageFixtures";

const TOO_SHORT = "That looks too short — please check you copied the full value.";

describe("the values pasted into the wizard", () => {
  test.each([
    { title: "empty", value: "", message: "This field is required." },
    { title: "only spaces", value: "   ", message: "This field is required." },
    { title: "nine characters", value: "abcdefghi", message: TOO_SHORT },
    { title: "inner space", value: "abcde fghijk", message: "Should not contain spaces." },
    { title: "inner tab", value: "abcde\tfghijk", message: "Should not contain spaces." },
    { title: "ten characters inside spaces", value: "  abcdefghij  ", message: "" },
    { title: "nine characters inside spaces", value: "  abcdefghi  ", message: TOO_SHORT },
  ])("$title", ({ value, message }) => {
    expect(validateWizardField(value)).toBe(message);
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
});

describe("the wizard page", () => {
  let host: AuthHost;
  const clock = createFakeClock(1_765_000_000_000);
  let panes: Array<Record<string, unknown>>;
  let paneFailure: string | null;
  let stopWizard: (() => void) | undefined;

  const text = (id: string) => byId(id).textContent?.trim();
  const navLabels = () => [...byId("wizard-nav").children].map((node) => node.textContent);
  const clickNav = (label: string) => {
    const button = [...byId("wizard-nav").querySelectorAll("button")].find((b) => b.textContent === label);
    if (!button) throw new Error(`No navigation button ${label}; there are ${navLabels().join(", ")}`);
    button.click();
  };
  const fill = (id: string, value: string) => {
    byId<HTMLInputElement>(id).value = value;
  };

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
      setTimeout(() => {
        deliverHostEvent("mirvak://webview-created", { label: args.label });
        if (failure) deliverHostEvent("mirvak://webview-error", { label: args.label, error: failure });
      }, 0);
      return null;
    };
    host.handlers["webview.close"] = (args) => {
      setTimeout(() => deliverHostEvent("mirvak://webview-destroyed", { label: args.label }), 0);
      return null;
    };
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
    expect(panes).toEqual([
      { label: "wizard-twitch-pane", url: "http://127.0.0.1:9/console/console/apps/create", x: 0, y: 0, width: 740, height: 800 },
    ]);
    expect(text("wizard-progress-label")).toBe("Step 1 of 6");
    expect(navLabels()).toEqual(["Not now", "Get Started"]);
    expect(byId("wizard-separate-window-notice").classList.contains("hidden")).toBe(true);
  });

  test("walks the steps, refusing a bad Client ID or Secret and keeping the trimmed values", async () => {
    stopWizard = await startWizard();
    byId("wizard-step-content").querySelector<HTMLButtonElement>(".wizard-link-button")?.click();
    expect(text("wizard-progress-label")).toBe("Step 4 of 6");
    expect(byId("wizard-progress-bar").style.width).toBe(`${(4 / 6) * 100}%`);

    for (const { value, message } of [
      { value: "abcdefghi", message: TOO_SHORT },
      { value: "abcde fghij", message: "Should not contain spaces." },
    ]) {
      fill("wizard-input-client-id", value);
      clickNav("Next");
      expect(text("wizard-client-id-error")).toBe(message);
      expect(text("wizard-progress-label")).toBe("Step 4 of 6");
    }
    fill("wizard-input-client-id", "  clientid0123456  ");
    clickNav("Next");
    expect(text("wizard-progress-label")).toBe("Step 5 of 6");
    expect(byId<HTMLInputElement>("wizard-input-client-secret").type).toBe("password");

    clickNav("Next");
    expect(text("wizard-client-secret-error")).toBe("This field is required.");
    fill("wizard-input-client-secret", "secret0123456789");
    clickNav("Next");
    expect(text("wizard-progress-label")).toBe("Step 6 of 6");
    const codes = [...byId("wizard-step-content").querySelectorAll("code")].map((c) => c.textContent);
    expect(codes).toEqual(["clientid0123456", "secr••••••••••••"]);
    expect(navLabels()).toEqual(["Back"]);

    // Going back shows the values entered so far.
    clickNav("Back");
    expect(byId<HTMLInputElement>("wizard-input-client-secret").value).toBe("secret0123456789");
  });

  test("a pasted value is text in the page, never markup", async () => {
    stopWizard = await startWizard();
    byId("wizard-step-content").querySelector<HTMLButtonElement>(".wizard-link-button")?.click();
    fill("wizard-input-client-id", "<img/src=x/onerror=alert(1)>");
    clickNav("Next");
    fill("wizard-input-client-secret", "secret0123456789");
    clickNav("Next");
    expect(byId("wizard-step-content").querySelector("img")).toBeNull();
    expect(byId("wizard-step-content").querySelector("code")?.textContent).toBe("<img/src=x/onerror=alert(1)>");
  });

  test.each([
    { title: "the pane fails to load", start: async () => (paneFailure = "Could not connect") },
    { title: "the user asks for it", start: async () => undefined, click: true },
  ])("Twitch's console moves to a window of its own when $title", async ({ start, click }) => {
    const output = captureOutput();
    await start();
    stopWizard = await startWizard();
    if (click) byId("wizard-open-separate").click();
    await vi.waitFor(() => expect(host.created.map((w) => w.label)).toEqual([`wizard-twitch-window-${clock.clock.now()}`]));
    expect(host.created[0]).toMatchObject({
      url: "http://127.0.0.1:9/console/console/apps/create",
      title: "Twitch Developer Console",
      width: 720,
      height: 820,
    });
    expect(host.calls.filter((c) => c.cmd === "webview.close").map((c) => c.args)).toEqual([{ label: "wizard-twitch-pane" }]);
    expect(byId("wizard-separate-window-notice").classList.contains("hidden")).toBe(false);
    if (!click) expect(output.lines.some((l) => l.startsWith("[Wizard] Twitch pane failed to load. Payload:"))).toBe(true);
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
    fill("wizard-input-client-id", "clientid0123456");
    clickNav("Next");
    fill("wizard-input-client-secret", "secret0123456789");
    clickNav("Next");
    const button = byId("wizard-step-content").querySelector<HTMLButtonElement>(".wizard-authorize-btn");
    if (!button) throw new Error("no authorize button");
    return button;
  }

  test("authorizing stores the values and opens Twitch; the dashboard's completion notice connects and closes the wizard", async () => {
    const output = captureOutput();
    const fetchSpy = vi.spyOn(globalThis, "fetch");
    const button = await reachAuthorizeStep();
    button.click();
    await vi.waitFor(() => expect(host.windows.some((w) => w.label.startsWith("twitch-auth-"))).toBe(true));
    expect(button.disabled).toBe(true);
    expect(await getSetting("twitch_client_id", "")).toBe("clientid0123456");
    expect(host.credentials.get("twitch_client_secret")).toBe("secret0123456789");
    expect(host.calls.some((c) => c.cmd === "start_oauth_callback_listener")).toBe(true);
    const pending = await getSetting("twitch_oauth_state", "");
    expect(pending).not.toBe("");

    // The redirect reaches every page; only the dashboard exchanges the code.
    deliverHostEvent("oauth-callback", `code=abc&state=${pending}`);
    await settle();
    expect(fetchSpy).not.toHaveBeenCalled();
    expect(await getSetting("twitch_oauth_state", "")).toBe(pending);

    const channel = new BroadcastChannel("mirvak_oauth");
    channel.postMessage({ type: "oauth_complete" });
    channel.close();
    await vi.waitFor(() => expect(byId("wizard-step-content").querySelector("h2")?.textContent).toBe("✅ Connected!"));
    expect(navLabels()).toEqual(["", "Close Window"]);
    expect(text("wizard-progress-label")).toBe("Step 6 of 6");

    clock.advance(1999);
    await settle();
    expect(host.closed).not.toContain("setup-wizard");
    clock.advance(1);
    await vi.waitFor(() => expect(host.closed).toEqual(expect.arrayContaining(["setup-wizard"])));
    expect(host.calls.filter((c) => c.cmd === "webview.close").map((c) => c.args)).toEqual([{ label: "wizard-twitch-pane" }]);
    expect(output.lines.join("\n")).not.toContain("secret0123456789");
  });

  test("an authorization that cannot start says why and gives the button back", async () => {
    const output = captureOutput();
    const button = await reachAuthorizeStep();
    host.failWindowCreation("no display");
    button.click();
    await vi.waitFor(() => expect(output.alerts).toEqual(["OAuth Error: no display"]));
    expect([button.disabled, button.textContent]).toEqual([false, "🔐 Authorize with Twitch"]);
  });
});
