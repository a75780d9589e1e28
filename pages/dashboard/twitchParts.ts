// Hands the Twitch connection to the dashboard frame: the authorization listeners and the
// page-address callback of start-up, the credentials and the settings form, the connection
// check, and the settings modal's and banner's buttons.

import { completeAuthorizationFromPageUrl } from "../twitch/authorizationCallback";
import { setupAuthorizationListeners } from "../twitch/authorizationListeners";
import { authorizeFromBanner, toggleTwitchConnection } from "../twitch/connectionActions";
import { updateConnectButton } from "../twitch/connectionButton";
import { verifyTwitchConnection } from "../twitch/connectionCheck";
import { fillSettingsForm } from "../twitch/connectionFormFields";
import { lookupBroadcasterIdFromForm, saveConnectionSettings, selectRedirectUriOnClick } from "../twitch/connectionSettingsForm";
import { loadTwitchCredentials } from "../twitch/twitchCredentials";
import { installLaterParts } from "./laterParts";

export function installTwitchParts(): void {
  installLaterParts({
    setupAuthorizationListeners,
    completeAuthorizationFromPageUrl,
    loadTwitchCredentials,
    fillSettingsForm,
    updateConnectButton,
    verifyTwitchConnection,
    saveConnectionSettings,
    lookupBroadcasterIdFromForm,
    toggleTwitchConnection,
    authorizeFromBanner,
  });
  selectRedirectUriOnClick();
}
