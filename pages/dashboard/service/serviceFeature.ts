// The dashboard's side of the product service: installation identity and heartbeat, the
// donation link, announcements and feedback.

import { computeInstallationHash } from "../../serviceClient/installationHash";
import { showCachedAnnouncements } from "./announcements";
import { showCachedDonationLink } from "./donationLink";
import { routeNewContextLinks } from "./externalLinks";
import { submitFeedbackForm } from "./feedback";
import { sendHeartbeat } from "./heartbeat";

type Task = () => Promise<void> | void;

export interface ServiceClientFeature {
  computeInstallationHash: () => Promise<string> | string;
  sendHeartbeat: Task;
  showCachedDonationLink: Task;
  showCachedAnnouncements: Task;
  submitFeedbackForm: Task;
}

export function createServiceClient(root: Document = document): ServiceClientFeature {
  routeNewContextLinks(root);
  return { computeInstallationHash, sendHeartbeat, showCachedDonationLink, showCachedAnnouncements, submitFeedbackForm };
}
