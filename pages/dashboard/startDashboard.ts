// The dashboard page's start-up: from hidden to working. Local steps run in order and the
// page is shown as soon as they are done; the Twitch token check runs after that, unawaited.

import { laterParts } from "./laterParts";
import { pageState } from "./pageState";
import { revealPage } from "./pageVisibility";
import { showAppVersion, updateChannelHeading } from "./header";
import { wireDashboardControls } from "./wireDashboardControls";

// Each of these steps guards its own failures; should one still throw, start-up goes on
// rather than leave the page hidden for good.
async function runGuardedStep(name: string, step: () => unknown): Promise<void> {
  try {
    await step();
  } catch (error) {
    console.error(`[Dashboard] Start-up step ${name} failed:`, error);
  }
}

async function loadCredentialsAfterAuthorization(): Promise<void> {
  const token = await laterParts.completeAuthorizationFromPageUrl();
  if (token) console.info("[Auth] Captured token from OAuth callback.");
  pageState.credentials = await laterParts.loadTwitchCredentials();
  await laterParts.fillSettingsForm(pageState.credentials);
}

async function startTwitchOrWizard(): Promise<void> {
  const credentials = pageState.credentials;
  if (credentials.accessToken && credentials.clientId) {
    Promise.resolve()
      .then(() => laterParts.verifyTwitchConnection())
      .catch((error) => console.error("[Auth] Twitch connection check failed:", error));
    return;
  }
  if (laterParts.shouldLaunchSetupWizard(credentials)) await laterParts.launchSetupWizard();
}

export async function startDashboard(): Promise<void> {
  await runGuardedStep("openLocalDatabase", () => laterParts.openLocalDatabase());
  await runGuardedStep("computeInstallationHash", async () => {
    pageState.installationHash = await laterParts.computeInstallationHash();
  });
  try {
    await laterParts.setupAuthorizationListeners();
  } catch (error) {
    console.warn("[Auth] Authorization listener setup failed:", error);
  }
  await runGuardedStep("loadCredentials", loadCredentialsAfterAuthorization);

  try {
    wireDashboardControls();
    updateChannelHeading();
    await laterParts.applySelectedScheme(pageState.credentials.broadcasterId);
    await laterParts.showCachedStreamInfo();
    await laterParts.loadRaidTargets();
    await laterParts.checkActiveRaid();
    await laterParts.showCachedDonationLink();
    await laterParts.showCachedAnnouncements();
    await laterParts.loadDisplaySettings();
    await laterParts.loadSchemeCatalog();
    await showAppVersion();
    await laterParts.updateConnectButton();
    await startTwitchOrWizard();
  } catch (error) {
    // The remaining local steps are skipped; the page is shown with what it has.
    console.error("[Dashboard] Start-up stopped early:", error);
  } finally {
    revealPage();
    console.info("[Dashboard] Page visible");
  }
}
