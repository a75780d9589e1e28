// The wizard's six steps and its connected screen, drawn into the right pane. Everything is
// built from elements and text nodes: the pasted values never pass through markup.

import { DEFAULT_REDIRECT_URI } from "../twitch/twitchCredentials";
import type { ConsolePlace } from "./consolePane";
import { twitchCredentialProblem } from "../twitch/credentialFormat";
import { FIELD_FORM_HINT, maskSecret } from "./wizardFields";

export const STEP_COUNT = 6;

export interface WizardValues {
  clientId: string;
  clientSecret: string;
}

// What the steps do beyond moving between themselves.
export interface WizardActions {
  close: () => Promise<void>;
  authorize: (button: HTMLButtonElement) => Promise<void>;
  copyRedirectUri: (button: HTMLButtonElement) => Promise<void>;
}

// The steps point the user at Twitch's console wherever it is shown; they never call the left
// side Twitch's website while it shows something else.
interface PlaceTexts {
  where: string;
  note: string;
  reassurance: string;
}

const PASSWORD_NEVER_SEEN = "You'll sign in and set things up there yourself; Mirvak never sees your Twitch password.";
const REASSURANCE_END =
  "Mirvak Desktop never sees your password, and nothing entered during this setup is sent to any Mirvak or third-party server.";

const PLACE_TEXTS: Record<ConsolePlace, PlaceTexts> = {
  pane: {
    where: "on the left",
    note: `Everything on the left is Twitch's own website. ${PASSWORD_NEVER_SEEN}`,
    reassurance: `🔒 Your Twitch login happens directly with Twitch on the left. ${REASSURANCE_END}`,
  },
  window: {
    where: "in the Twitch Developer Console window",
    note: `Everything in the Twitch Developer Console window is Twitch's own website. ${PASSWORD_NEVER_SEEN}`,
    reassurance: `🔒 Your Twitch login happens directly with Twitch in its own window. ${REASSURANCE_END}`,
  },
  browser: {
    where: "in your web browser",
    note: `Twitch's developer console is open in your web browser: that is Twitch's own website. ${PASSWORD_NEVER_SEEN}`,
    reassurance: `🔒 Your Twitch login happens directly with Twitch in your web browser. ${REASSURANCE_END}`,
  },
  unreachable: {
    where: "in Twitch's developer console",
    note: "Twitch's developer console could not be reached, so the left side shows a message from Mirvak instead of Twitch's website. Try again there, or open the console in your web browser. Mirvak never sees your Twitch password.",
    reassurance: `🔒 Your Twitch login happens directly with Twitch, on Twitch's own website. ${REASSURANCE_END}`,
  },
};

const capitalised = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

type Inline = string | { bold: string } | { code: string };

interface NavButton {
  label: string;
  run: () => unknown;
  disabled?: boolean;
}

interface Screen {
  heading: string;
  body: Node[];
  back?: NavButton;
  next?: NavButton;
}

function element<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className = "",
  children: Array<Node | string> = [],
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (className) node.className = className;
  node.append(...children);
  return node;
}

function inline(parts: Inline[]): Array<Node | string> {
  const nodes: Array<Node | string> = [];
  parts.forEach((part, index) => {
    if (index > 0) nodes.push(" ");
    if (typeof part === "string") nodes.push(part);
    else if ("bold" in part) nodes.push(element("strong", "", [part.bold]));
    else nodes.push(element("code", "", [part.code]));
  });
  return nodes;
}

const paragraph = (...parts: Inline[]) => element("p", "", inline(parts));
const why = (text: string) => element("p", "wizard-why", [text]);

function button(label: string, className: string, onClick: (button: HTMLButtonElement) => unknown): HTMLButtonElement {
  const node = element("button", className, [label]);
  node.type = "button";
  node.addEventListener("click", () => void onClick(node));
  return node;
}

// Shows the check's message beside the field, where assistive technology reads it with the field.
function showFieldCheck(input: HTMLInputElement, error: HTMLElement, message: string): void {
  error.textContent = message;
  input.setAttribute("aria-invalid", message ? "true" : "false");
}

// A labelled field with its hint and error line; answers the field and the error line.
function field(id: string, label: string, type: "text" | "password", placeholder: string, value: string) {
  const input = element("input", "wizard-input");
  input.id = id;
  input.type = type;
  input.placeholder = placeholder;
  input.value = value;
  input.autocomplete = "off";
  input.spellcheck = false;
  const caption = element("label", "wizard-label", [label]);
  caption.htmlFor = id;
  const base = id.replace("wizard-input-", "wizard-");
  const hint = element("div", "wizard-field-hint", [FIELD_FORM_HINT]);
  hint.id = `${base}-hint`;
  const error = element("div", "wizard-field-error");
  error.id = `${base}-error`;
  error.setAttribute("aria-live", "polite");
  input.setAttribute("aria-describedby", `${hint.id} ${error.id}`);
  // Once a message is shown it follows the typing, so it goes as soon as the value is right.
  input.addEventListener("input", () => {
    if (error.textContent) showFieldCheck(input, error, twitchCredentialProblem(input.value));
  });
  return { input, error, nodes: [caption, input, hint, error] };
}

export interface WizardScreens {
  showStep(step: number): void;
  showWizardConnected(): void;
  // Where Twitch's console is now shown; the texts that point at it follow.
  setConsolePlace(place: ConsolePlace): void;
}

export const AUTHORIZE_NOTE_ID = "wizard-authorize-note";

export function createWizardScreens(values: WizardValues, actions: WizardActions, doc: Document = document): WizardScreens {
  const content = () => doc.getElementById("wizard-step-content");
  const nav = () => doc.getElementById("wizard-nav");
  let place: ConsolePlace = "pane";
  // The step on show; null on the connected screen.
  let current: number | null = null;

  function draw({ heading, body, back, next }: Screen): void {
    content()?.replaceChildren(element("h2", "wizard-step-heading", [heading]), ...body);
    const row = nav();
    if (!row) return;
    row.replaceChildren();
    // Without a back button a placeholder keeps the next button on the right.
    row.append(back ? button(back.label, "wizard-nav-button secondary", back.run) : element("span"));
    if (next) {
      const nextButton = button(next.label, "wizard-nav-button", next.run);
      nextButton.disabled = next.disabled ?? false;
      row.append(nextButton);
    }
  }

  // Moves on only with a valid value, which becomes the working value.
  function checked(input: HTMLInputElement, error: HTMLElement, keep: (value: string) => void, onward: number) {
    return () => {
      const message = twitchCredentialProblem(input.value);
      showFieldCheck(input, error, message);
      if (message) {
        input.focus();
        return;
      }
      keep(input.value.trim());
      showStep(onward);
    };
  }

  const screens: Array<() => Screen> = [
    () => ({
      heading: "Welcome to Mirvak",
      body: [
        paragraph(
          "To show your viewers, moderators, and manage raids, Mirvak needs to connect to your Twitch account. This takes a few minutes and happens directly with Twitch — we'll walk you through each step.",
        ),
        why(PLACE_TEXTS[place].note),
        button("I already have a Client ID & Secret →", "wizard-link-button", () => showStep(3)),
      ],
      back: { label: "Not now", run: actions.close },
      next: { label: "Get Started", run: () => showStep(1) },
    }),
    () => ({
      heading: "Step 2: Sign in to Twitch",
      body: [
        paragraph(
          `${capitalised(PLACE_TEXTS[place].where)}, sign in with your regular Twitch account (the same one you stream with). If you're already signed in, you'll see Twitch's "Register Your Application" form.`,
        ),
        why(
          'Why: Twitch requires you to own a registered "application" before any desktop tool (including Mirvak) can connect to your channel.',
        ),
      ],
      back: { label: "Back", run: () => showStep(0) },
      next: { label: "Next", run: () => showStep(2) },
    }),
    () => {
      const copy = button("📋 Copy", "wizard-copy-btn", actions.copyRedirectUri);
      copy.id = "wizard-copy-redirect";
      const bullet = (name: string, text: string) => element("li", "", [element("strong", "", [name]), ` ${text}`]);
      return {
        heading: "Step 3: Register your application",
        body: [
          paragraph(`Fill in Twitch's form ${PLACE_TEXTS[place].where}:`),
          element("ul", "wizard-list", [
            bullet("Name", '— anything unique, e.g. "MyChannel Mirvak"'),
            bullet("OAuth Redirect URLs", "— paste the exact address below"),
            bullet("Category", '— select "Broadcaster Suite" from the pulldown'),
            bullet("Client Type", '— make sure this is set to "Confidential"'),
          ]),
          element("div", "wizard-copy-row", [element("code", "", [DEFAULT_REDIRECT_URI]), copy]),
          why(
            'Why: the Redirect URL is where Twitch sends you back after you approve access — it must match exactly, or Twitch will reject the connection. "Confidential" Client Type is required so your app can securely exchange its Client Secret with Twitch.',
          ),
        ],
        back: { label: "Back", run: () => showStep(1) },
        next: { label: "Next", run: () => showStep(3) },
      };
    },
    () => {
      const { input, error, nodes } = field("wizard-input-client-id", "Client ID", "text", "Paste your Client ID here", values.clientId);
      return {
        heading: "Step 4: Find your Client ID",
        body: [
          paragraph(
            'After saving your application on Twitch, click "Manage" next to it. Your',
            { bold: "Client ID" },
            "is shown at the top of that page.",
          ),
          ...nodes,
        ],
        back: { label: "Back", run: () => showStep(2) },
        next: { label: "Next", run: checked(input, error, (value) => (values.clientId = value), 4) },
      };
    },
    () => {
      const { input, error, nodes } = field(
        "wizard-input-client-secret",
        "Client Secret",
        "password",
        "Paste your Client Secret here",
        values.clientSecret,
      );
      return {
        heading: "Step 5: Generate your Client Secret",
        body: [
          paragraph(
            'Still on the "Manage" page, find the Client Secret section and click "New Secret". Twitch does not show an existing secret by default — you must generate a new one, and it\'s shown only once, so copy it immediately and paste it below.',
          ),
          ...nodes,
          why(
            "Why: the Client Secret proves to Twitch that requests are really coming from your registered application. Treat it like a password — Mirvak stores it only on this computer.",
          ),
        ],
        back: { label: "Back", run: () => showStep(3) },
        next: { label: "Next", run: checked(input, error, (value) => (values.clientSecret = value), 5) },
      };
    },
    () => ({
      heading: "Step 6: Save & Connect",
      body: [
        paragraph("Client ID:", { code: values.clientId }),
        paragraph("Client Secret:", { code: maskSecret(values.clientSecret) }),
        paragraph(
          "Clicking below opens Twitch's own authorization screen. Review the permissions Twitch lists there, then click",
          { bold: "Authorize" },
          "on Twitch's page to finish connecting — Mirvak can't do this step for you, so you stay in control of what access you grant.",
        ),
        authorizeButton(),
        authorizeNote(),
      ],
      back: { label: "Back", run: () => showStep(4) },
    }),
  ];

  function authorizeButton(): HTMLButtonElement {
    const node = button("🔐 Authorize with Twitch", "wizard-authorize-btn", actions.authorize);
    node.setAttribute("aria-label", "Authorize Mirvak with Twitch: opens Twitch's authorization window");
    node.setAttribute("aria-describedby", AUTHORIZE_NOTE_ID);
    return node;
  }

  // What happened to the last authorization, read out as soon as it is written.
  function authorizeNote(): HTMLElement {
    const note = element("p", "wizard-authorize-note");
    note.id = AUTHORIZE_NOTE_ID;
    note.setAttribute("role", "alert");
    return note;
  }

  function showStep(step: number): void {
    const screen = screens[step];
    if (!screen) return;
    current = step;
    const label = doc.getElementById("wizard-progress-label");
    if (label) label.textContent = `Step ${step + 1} of ${STEP_COUNT}`;
    const bar = doc.getElementById("wizard-progress-bar");
    if (bar) bar.style.width = `${((step + 1) / STEP_COUNT) * 100}%`;
    draw(screen());
  }

  // The progress display keeps the step the user was on.
  function showWizardConnected(): void {
    current = null;
    draw({
      heading: "✅ Connected!",
      body: [paragraph("Mirvak is now connected to your Twitch channel. This window will close automatically, or you can close it now.")],
      next: { label: "Close Window", run: actions.close },
    });
  }

  function setConsolePlace(next: ConsolePlace): void {
    if (next === place) return;
    place = next;
    const reassurance = doc.getElementById("wizard-reassurance");
    if (reassurance) reassurance.textContent = PLACE_TEXTS[place].reassurance;
    // Only the steps before the fields mention the console; redrawing a later one would throw
    // away what the user is typing.
    if (current === null || current > 2) return;
    // A keyboard user keeps their place: the same button has the focus after the redraw.
    const focused = doc.activeElement instanceof HTMLButtonElement ? doc.activeElement.textContent : null;
    showStep(current);
    if (focused === null) return;
    const buttons = [...(content()?.querySelectorAll("button") ?? []), ...(nav()?.querySelectorAll("button") ?? [])];
    buttons.find((node) => node.textContent === focused)?.focus();
  }

  return { showStep, showWizardConnected, setConsolePlace };
}
