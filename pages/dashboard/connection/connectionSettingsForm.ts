// The Twitch connection settings modal: its four fields, Save Settings and the broadcaster
// lookup. Nothing the user types is stored before Save Settings.

import { hideOverlay } from "../page/overlays";
import { pageState } from "../page/pageState";
import { verifyTwitchConnection } from "./connectionCheck";
import { credentialFormProblem, focusFormField, readFormField, setFormField } from "./connectionFormFields";
import { errorMessage } from "../../twitch/identityService";
import type { ConnectionHandOver } from "./handOver";
import { lookupBroadcasterId } from "../../twitch/helixApi";
import { loadTwitchCredentials, saveTwitchCredentials } from "../../twitch/twitchCredentials";
import { showNotice } from "../../ui/dialogs";

export async function saveConnectionSettings(handOver: ConnectionHandOver): Promise<void> {
  const clientId = readFormField("input-client-id");
  const clientSecret = readFormField("input-client-secret");
  // A miscopied value would only fail later at Twitch; the modal stays open on the field.
  const problem = credentialFormProblem(clientId, clientSecret);
  if (problem) {
    await showNotice(problem.message);
    focusFormField(problem.fieldId);
    return;
  }
  try {
    await saveTwitchCredentials({
      clientId,
      clientSecret,
      broadcasterName: readFormField("input-broadcaster-name"),
      broadcasterId: readFormField("input-broadcaster-id"),
    });
  } catch (error) {
    // The secret lives in the system's credential store; when that does not answer, the user
    // must hear it here, where they pressed Save, and the modal stays open with what they typed.
    void showNotice(`Could not save settings: ${errorMessage(error)}`);
    return;
  }
  pageState.credentials = await loadTwitchCredentials();
  await handOver.loadRaidTargets?.();
  void showNotice("Settings saved successfully!");
  hideOverlay("settings-modal");
  await verifyTwitchConnection(handOver);
}

function showLookupStatus(text: string): void {
  const status = document.getElementById("lookup-broadcaster-id-status");
  if (status) status.textContent = text;
}

export async function lookupBroadcasterIdFromForm(): Promise<void> {
  const channelName = readFormField("input-broadcaster-name");
  if (!channelName) return showLookupStatus("Enter a channel name above first.");
  const clientId = readFormField("input-client-id");
  const clientSecret = readFormField("input-client-secret");
  if (!clientId || !clientSecret) return showLookupStatus("Enter your Twitch Client ID and Client Secret first.");

  const button = document.getElementById("btn-lookup-broadcaster-id") as HTMLButtonElement | null;
  if (button) button.disabled = true;
  showLookupStatus("Looking up...");
  try {
    const user = await lookupBroadcasterId(clientId, clientSecret, channelName);
    if (!user) {
      showLookupStatus("Broadcaster ID not found, please check the spelling.");
      return;
    }
    setFormField("input-broadcaster-id", user.id);
    setFormField("input-broadcaster-name", user.login);
    showLookupStatus(`Found: ${user.displayName} (ID ${user.id})`);
  } catch (error) {
    console.error("[Settings] Broadcaster ID lookup failed:", errorMessage(error));
    showLookupStatus(errorMessage(error) || "Lookup failed. Please try again.");
  } finally {
    if (button) button.disabled = false;
  }
}

// The redirect address must be copied exactly into Twitch's console; one click selects it all.
export function selectRedirectUriOnClick(): void {
  const field = document.getElementById("input-redirect-uri-display") as HTMLInputElement | null;
  field?.addEventListener("click", () => field.select());
}
