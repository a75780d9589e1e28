// The Twitch connection as the dashboard uses it: authorization, the settings modal, the
// connect button and banner, and the connection check that hands over to the other features.

import { completeAuthorizationFromPageUrl } from "../../twitch/authorizationCallback";
import { showNotice } from "../../ui/dialogs";
import { readTwitchCredentials, type CredentialsRead, type TwitchCredentials } from "../../twitch/twitchCredentials";
import { setupAuthorizationListeners } from "./authorizationListeners";
import { authorizeFromBanner, connectTwitch, toggleTwitchConnection } from "./connectionActions";
import { showCredentialStoreFailure, updateConnectButton } from "./connectionButton";
import { verifyTwitchConnection } from "./connectionCheck";
import { fillSettingsForm } from "./connectionFormFields";
import { lookupBroadcasterIdFromForm, saveConnectionSettings, selectRedirectUriOnClick } from "./connectionSettingsForm";
import type { ConnectionHandOver } from "./handOver";

export type { ConnectionHandOver };

export interface ConnectionFeature {
  setupAuthorizationListeners(): Promise<void>;
  completeAuthorizationFromPageUrl(): Promise<string | null>;
  loadCredentials(): Promise<CredentialsRead>;
  showCredentialStoreFailure(text: string): void;
  fillSettingsForm(credentials: TwitchCredentials): void;
  updateConnectButton(): void;
  verifyTwitchConnection(): Promise<void>;
  saveConnectionSettings(): Promise<void>;
  lookupBroadcasterIdFromForm(): Promise<void>;
  toggleTwitchConnection(): Promise<void>;
  authorizeFromBanner(): Promise<void>;
  // CONNECT AGAIN of the banner that names the permissions this sign-in lacks.
  reconnectForPermissions(): Promise<void>;
  selectRedirectUriOnClick(): void;
}

export function createConnection(handOver: ConnectionHandOver): ConnectionFeature {
  return {
    setupAuthorizationListeners: () => setupAuthorizationListeners(handOver),
    completeAuthorizationFromPageUrl: () => completeAuthorizationFromPageUrl(showNotice),
    loadCredentials: readTwitchCredentials,
    showCredentialStoreFailure,
    fillSettingsForm,
    updateConnectButton,
    verifyTwitchConnection: () => verifyTwitchConnection(handOver),
    saveConnectionSettings: () => saveConnectionSettings(handOver),
    lookupBroadcasterIdFromForm,
    toggleTwitchConnection: () => toggleTwitchConnection(handOver),
    authorizeFromBanner,
    reconnectForPermissions: () => connectTwitch(document.getElementById("btn-reconnect-scopes") as HTMLButtonElement | null),
    selectRedirectUriOnClick,
  };
}
