// How one chat row looks: fragments and emotes, badges, author classes and colour, deleted,
// warned and risk marks, and hostile input that must stay text.

import { beforeEach, describe, expect, test } from "vitest";
import { rowFromChatEvent, heldMessageFromEvent } from "../../pages/twitch/chatEvents";
import { renderChatRow, type RowModeration } from "../../pages/chatView/renderChatRow";
import type { ChatMessageRow } from "../../pages/store/chatHistoryStore";

const EMOTES = "https://emotes.example.test/";
const noModeration: RowModeration = { deleteMessage: () => {}, timeoutChatter: () => {}, warnChatter: () => {} };

function row(fields: Partial<ChatMessageRow> = {}): ChatMessageRow {
  return {
    id: 7,
    broadcaster_id: "1000",
    message_id: "m7",
    chatter_id: "2003",
    chatter_name: "viewerval",
    text: "hello",
    fragments: "[]",
    color: "",
    is_sub: 0,
    is_vip: 0,
    is_broadcaster: 0,
    is_moderator: 0,
    status_note: "",
    risk_hint: "",
    ...fields,
  };
}

const render = (fields: Partial<ChatMessageRow>) => renderChatRow(row(fields), { emoteBaseUrl: EMOTES, moderation: noModeration });
const textOf = (element: HTMLElement) => element.querySelector(".mirvak-chat-message-text");

beforeEach(() => {
  document.body.replaceChildren();
});

describe("the message text", () => {
  test.each([
    {
      title: "text fragments show exactly their concatenated texts",
      fields: {
        text: "ignored",
        fragments: JSON.stringify([
          { type: "text", text: "a " },
          { type: "mention", text: "@b" },
          { type: "text", text: " c" },
        ]),
      },
      text: "a @b c",
      images: [],
    },
    {
      title: "an emote becomes an image from the build's emote service, its text the alternative",
      fields: {
        fragments: JSON.stringify([
          { type: "text", text: "hi " },
          { type: "emote", text: "Kappa", emote: { id: "25" } },
        ]),
      },
      text: "hi ",
      images: [{ src: "https://emotes.example.test/emoticons/v2/25/default/dark/1.0", alt: "Kappa" }],
    },
    {
      title: "an emote without an id shows its text",
      fields: { fragments: JSON.stringify([{ type: "emote", text: "Kappa", emote: null }]) },
      text: "Kappa",
      images: [],
    },
    {
      title: "fragments that are not JSON show the plain text",
      fields: { text: "plain", fragments: "{not json" },
      text: "plain",
      images: [],
    },
    { title: "an empty fragment list shows the plain text", fields: { text: "plain", fragments: "[]" }, text: "plain", images: [] },
    {
      title: "an emote id cannot leave its path segment",
      fields: { fragments: JSON.stringify([{ type: "emote", text: "x", emote: { id: "../../../evil?a=1#" } }]) },
      text: "",
      images: [{ src: "https://emotes.example.test/emoticons/v2/..%2F..%2F..%2Fevil%3Fa%3D1%23/default/dark/1.0", alt: "x" }],
    },
  ])("$title", ({ fields, text, images }) => {
    const element = render(fields);
    expect(textOf(element)?.textContent).toBe(text);
    expect([...element.querySelectorAll("img")].map((image) => ({ src: image.getAttribute("src"), alt: image.alt }))).toEqual(images);
    for (const image of element.querySelectorAll("img")) expect(image.className).toBe("mirvak-chat-emote");
  });
});

describe("the row's parts", () => {
  test.each([
    {
      title: "subscriber and VIP: heart, blank, diamond, blank before the name",
      fields: { is_sub: 1, is_vip: 1 } as const,
      starts: "♥ ♦ viewerval: ",
    },
    { title: "founder counts as subscriber", event: { badges: [{ set_id: "founder", id: "0", info: "" }] }, starts: "♥ viewerval: " },
    { title: "no badges, no marks", fields: {}, starts: "viewerval: " },
  ])("$title", ({ fields, event, starts }) => {
    const fromEvent = event ? rowFromChatEvent({ chatter_user_name: "viewerval", message: { text: "hi" }, ...event }) : {};
    const element = render({ ...(fromEvent as Partial<ChatMessageRow>), ...fields });
    expect(element.textContent?.startsWith(starts)).toBe(true);
  });

  test.each([
    {
      title: "a viewer's row has delete, timeout and warn",
      fields: {},
      buttons: ["Delete message", "Timeout user", "Warn user"],
      marks: "",
    },
    { title: "the broadcaster's row has none", fields: { is_broadcaster: 1 } as const, buttons: [], marks: "" },
    { title: "a deleted row has none and says so", fields: { status_note: "chat_message_deleted" }, buttons: [], marks: "" },
    {
      title: "a warned row keeps its buttons and shows [warned]",
      fields: { warned_at: "2026-01-01 00:00:00" },
      buttons: ["Delete message", "Timeout user", "Warn user"],
      marks: " [warned]",
    },
    {
      title: "a stored risk hint comes back",
      fields: { risk_hint: "new acct 2d" },
      buttons: ["Delete message", "Timeout user", "Warn user"],
      marks: "new acct 2d",
    },
  ])("$title", ({ fields, buttons, marks }) => {
    const element = render(fields);
    expect([...element.querySelectorAll("button")].map((button) => button.title)).toEqual(buttons);
    const shownMarks = [...element.querySelectorAll(".mirvak-chat-message-warned, .mirvak-chat-message-risk")]
      .map((mark) => mark.textContent)
      .join("");
    expect(shownMarks).toBe(marks);
    if (fields.status_note) expect(textOf(element)?.textContent).toBe("[message deleted]");
  });

  test.each([
    { title: "broadcaster", fields: { is_broadcaster: 1, is_moderator: 1 } as const, className: "is-streamer" },
    { title: "moderator", fields: { is_moderator: 1 } as const, className: "is-moderator" },
  ])("the author of a $title row is marked $className", ({ fields, className }) => {
    const author = render(fields).querySelector(".mirvak-chat-message-author")!;
    expect([...author.classList]).toEqual(["mirvak-chat-message-author", className]);
  });

  test("the data attributes address the row", () => {
    const element = render({ id: 42, message_id: "", chatter_id: "" });
    expect({ ...element.dataset }).toEqual({ messageId: "", rowId: "42", chatterId: "" });
  });
});

describe("hostile input", () => {
  const markup = `<img src=x onerror="window.__pwned=1"><b>bold</b>`;

  test("chat text, fragments and names stay literal text", () => {
    const element = render({
      chatter_name: markup,
      text: markup,
      fragments: JSON.stringify([
        { type: "text", text: markup },
        { type: "emote", text: markup, emote: { id: `"><script>x</script>` } },
      ]),
      risk_hint: markup,
    });
    document.body.append(element);
    expect(element.querySelectorAll("b, script").length).toBe(0);
    // The one image is the emote, with the markup as its alternative text only.
    expect([...element.querySelectorAll("img")].map((image) => image.alt)).toEqual([markup]);
    expect(element.querySelector(".mirvak-chat-message-author")?.textContent).toBe(markup);
    expect(textOf(element)?.textContent).toBe(markup);
    expect((window as { __pwned?: number }).__pwned).toBeUndefined();
  });

  test.each([
    { color: "#1E90FF", shown: "rgb(30, 144, 255)" },
    { color: "#abc", shown: "rgb(170, 187, 204)" },
    { color: "red; background: url(https://evil.test/)", shown: "" },
    { color: "expression(alert(1))", shown: "" },
    { color: "#12345", shown: "" },
    { color: "rgb(1,2,3)", shown: "" },
  ])("only a real colour value reaches the author's style: $color", ({ color, shown }) => {
    const author = render({ color }).querySelector<HTMLElement>(".mirvak-chat-message-author")!;
    expect(author.style.color).toBe(shown);
    expect(author.getAttribute("style") ?? "").not.toContain("url");
  });
});

describe("reading the events", () => {
  test("a chat event with missing members gives the documented defaults", () => {
    expect(rowFromChatEvent({ message: "not an object", badges: "nope", chatter_user_login: 5 })).toEqual({
      message_id: "",
      chatter_id: "",
      chatter_name: "5",
      text: "",
      fragments: [],
      color: "",
      is_sub: 0,
      is_vip: 0,
      is_broadcaster: 0,
      is_moderator: 0,
    });
  });

  test.each([
    {
      title: "version 2 carries category and level inside `automod`",
      event: { reason: "automod", automod: { category: "swearing", level: 4, boundaries: [] }, blocked_term: null },
      held: { hold_reason: "automod", automod_category: "swearing", automod_level: 4 },
    },
    {
      title: "a blocked term has no AutoMod category",
      event: { reason: "blocked_term", automod: null, blocked_term: { terms_found: [] } },
      held: { hold_reason: "blocked_term", automod_category: "", automod_level: null },
    },
    {
      title: "version 1 had them at the top",
      event: { category: "aggressive", level: 2 },
      held: { hold_reason: "automod", automod_category: "aggressive", automod_level: 2 },
    },
  ])("$title", ({ event, held }) => {
    expect(
      heldMessageFromEvent({ message_id: "h1", user_id: "2004", user_login: "newbie_nick", message: { text: "x" }, ...event }),
    ).toMatchObject({
      message_id: "h1",
      chatter_id: "2004",
      chatter_name: "newbie_nick",
      text: "x",
      ...held,
    });
  });
});
