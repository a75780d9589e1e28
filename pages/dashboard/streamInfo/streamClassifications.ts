// The six content classifications of STREAM INFO: their check boxes and Twitch's label IDs,
// in the order the view shows them and a save sends them.

export interface StreamClassification {
  checkboxId: string;
  labelId: string;
}

export const STREAM_CLASSIFICATIONS: readonly StreamClassification[] = [
  { checkboxId: "classification-politics", labelId: "DebatedSocialIssuesAndPolitics" },
  { checkboxId: "classification-drugs", labelId: "DrugsIntoxication" },
  { checkboxId: "classification-gambling", labelId: "Gambling" },
  { checkboxId: "classification-profanity", labelId: "ProfanityVulgarity" },
  { checkboxId: "classification-sexual", labelId: "SexualThemes" },
  { checkboxId: "classification-violent", labelId: "ViolentGraphic" },
];

// Twitch lists a channel's labels either as plain IDs (each one enabled) or as objects with
// `id` and `is_enabled`.
export function enabledClassificationIds(labels: unknown): Set<string> {
  const enabled = new Set<string>();
  if (!Array.isArray(labels)) return enabled;
  for (const label of labels) {
    if (typeof label === "string") enabled.add(label);
    else if (typeof label === "object" && label !== null) {
      const { id, is_enabled } = label as { id?: unknown; is_enabled?: unknown };
      if (typeof id === "string" && is_enabled === true) enabled.add(id);
    }
  }
  return enabled;
}
