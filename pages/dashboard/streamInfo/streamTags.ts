// The TAGS field: words typed with spaces become a comma-separated list, while a list already
// typed with commas is left as the user wrote it (its entries may still hold spaces).

export const MAX_STREAM_TAGS = 10;

export function normalizeTags(text: string): string {
  const trimmed = text.trim();
  if (trimmed === "" || trimmed.includes(",")) return trimmed;
  return trimmed.split(/\s+/).join(", ");
}

export function tagsFieldElement(): HTMLInputElement | null {
  return document.getElementById("stream-tags") as HTMLInputElement | null;
}

// Normalises the field in place and answers the tags it now holds.
export function normalizeTagsField(): string[] {
  const field = tagsFieldElement();
  if (!field) return [];
  field.value = normalizeTags(field.value);
  return field.value
    .split(",")
    .map((tag) => tag.trim())
    .filter((tag) => tag !== "")
    .slice(0, MAX_STREAM_TAGS);
}
