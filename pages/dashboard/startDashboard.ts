// The dashboard page's start-up: from hidden to working. Local steps run in order and the
// page is shown as soon as they are done; the Twitch token check runs after that, unawaited.
// A step whose feature the page does not have is skipped.

import { runGuardedStep, startGuardedStep } from "../shell/guardedStep";
import { revealPage } from "../shell/pageVisibility";
import { traceDocumentMilestones, traceNextPaint, traceStartup } from "../shell/startupTrace";
import { openLocalDatabase } from "../store/localDatabase";
import {
  forgetCredentialSettingsReadAhead,
  forgetSettingsSnapshot,
  readCredentialSettingsAhead,
  readSettingsSnapshotAhead,
} from "../store/settingsStore";
import type { DashboardFeatures } from "./features";
import { showAppVersion, updateChannelHeading } from "./page/header";
import { pageState } from "./page/pageState";
import { wireDashboardControls } from "./wireDashboardControls";

// Each of these steps guards its own failures; should one still throw, start-up goes on
// rather than leave the page hidden for good.
function runStartupStep(name: string, step: () => unknown): Promise<void> {
  return runGuardedStep(`[Dashboard] Start-up step ${name}`, step);
}

// The credential store's failure, when start-up could not read the stored secrets.
let credentialStoreFailure: string | null = null;

async function loadCredentialsAfterAuthorization({ connection }: DashboardFeatures): Promise<void> {
  const token = await connection.completeAuthorizationFromPageUrl();
  if (token) console.info("[Auth] Captured token from OAuth callback.");
  const { credentials, storeFailure } = await connection.loadCredentials();
  credentialStoreFailure = storeFailure;
  pageState.credentials = credentials;
  connection.fillSettingsForm(credentials);
  if (storeFailure) console.error("[Auth] The stored credentials could not be read:", storeFailure);
}

async function startTwitchOrWizard({ connection, setupWizard }: DashboardFeatures): Promise<void> {
  // Secrets that could not be read are not missing ones: neither check a token nor offer the
  // first-run wizard; the banner says what went wrong.
  if (credentialStoreFailure) {
    connection.showCredentialStoreFailure(credentialStoreFailure);
    return;
  }
  const credentials = pageState.credentials;
  if (credentials.accessToken && credentials.clientId) {
    startGuardedStep("[Auth] Twitch connection check", connection.verifyTwitchConnection);
    return;
  }
  if (setupWizard?.shouldLaunchSetupWizard(credentials)) await setupWizard.launchSetupWizard();
}

export async function startDashboard(features: DashboardFeatures): Promise<void> {
  const { connection, serviceClient, appearance, displaySettings, streamInfo, raids } = features;
  credentialStoreFailure = null;
  // The database is asked first: start-up waits for it before anything else, while the stored
  // secrets are needed only after it.
  const databaseOpening = runStartupStep("openLocalDatabase", openLocalDatabase);
  readCredentialSettingsAhead();
  await databaseOpening;
  // The local steps read their settings from one read of the table.
  readSettingsSnapshotAhead();
  traceStartup("database open");
  if (serviceClient) {
    await runStartupStep("computeInstallationHash", async () => {
      pageState.installationHash = await serviceClient.computeInstallationHash();
    });
  }
  try {
    await connection.setupAuthorizationListeners();
  } catch (error) {
    console.warn("[Auth] Authorization listener setup failed:", error);
  }
  await runStartupStep("loadCredentials", () => loadCredentialsAfterAuthorization(features));
  forgetCredentialSettingsReadAhead();
  traceStartup("credentials read");

  try {
    wireDashboardControls(features);
    updateChannelHeading();
    await appearance?.applySelectedScheme(pageState.credentials.broadcasterId);
    await streamInfo?.showCachedStreamInfo();
    await raids?.loadRaidTargets();
    await raids?.checkActiveRaid();
    await serviceClient?.showCachedDonationLink();
    await serviceClient?.showCachedAnnouncements();
    await displaySettings?.loadDisplaySettings();
    // The gallery shows the kept catalog at once; the service's lists follow when it answers,
    // so a slow or unreachable service never keeps the dashboard hidden.
    await appearance?.showCachedSchemeCatalog();
    if (appearance) startGuardedStep("[Themes] Loading the scheme catalog", appearance.loadSchemeCatalog);
    await showAppVersion();
    connection.updateConnectButton();
    // What follows reaches beyond this page (the Twitch check, the wizard's window), where
    // settings may change under it.
    forgetSettingsSnapshot();
    await startTwitchOrWizard(features);
  } catch (error) {
    // The remaining local steps are skipped; the page is shown with what it has.
    console.error("[Dashboard] Start-up stopped early:", error);
  } finally {
    forgetSettingsSnapshot();
    revealPage();
    console.info("[Dashboard] Page visible");
    traceStartup("visible");
    traceNextPaint("painted");
    traceDocumentMilestones();
  }
}
