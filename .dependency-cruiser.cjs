// The pages' layers: shell <- store <- twitch, serviceClient, appearance <- chatView <- features. Imports point down
// only, and a feature reaches another feature only through what the page's entry module
// passes it. Beside them, ui (the pages' own dialogs) sits on the shell and serves the pages.
// Run with `npm run lint:layers` (part of the test command).

/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
  forbidden: [
    {
      name: "shell-is-the-bottom",
      comment: "The shell wraps the host and the platform; it knows nothing above it.",
      severity: "error",
      from: { path: "^pages/shell/" },
      to: { path: "^pages/", pathNot: "^pages/shell/" },
    },
    {
      name: "store-sees-only-shell",
      comment: "The local store sits on the shell only.",
      severity: "error",
      from: { path: "^pages/store/" },
      to: { path: "^pages/", pathNot: "^pages/(shell|store)/" },
    },
    {
      name: "clients-see-only-store-and-shell",
      comment: "Twitch and the product service are clients: no page, no DOM controller, no page state.",
      severity: "error",
      from: { path: "^pages/(twitch|serviceClient)/" },
      to: { path: "^pages/", pathNot: "^pages/(shell|store|$1)/" },
    },
    {
      name: "chat-view-sees-only-clients",
      comment:
        "The chat view (rows, held list, composer, chat feed) is shared by the dashboard's dock and the chat window: it sits on the clients and knows no page.",
      severity: "error",
      from: { path: "^pages/chatView/" },
      to: { path: "^pages/", pathNot: "^pages/(shell|store|twitch|chatView)/" },
    },
    {
      name: "appearance-sees-only-store",
      comment: "Colour schemes are applied the same way on all three pages: they sit on the store and know no page.",
      severity: "error",
      from: { path: "^pages/appearance/" },
      to: { path: "^pages/", pathNot: "^pages/(shell|store|appearance)/" },
    },
    {
      name: "ui-sees-only-shell",
      comment: "The in-page dialogs and the modal keyboard rules are the same on every page: they know no page, store or client.",
      severity: "error",
      from: { path: "^pages/ui/" },
      to: { path: "^pages/", pathNot: "^pages/(shell|ui)/" },
    },
    {
      name: "pages-stay-apart",
      comment: "A page (dashboard, chat window, wizard) never reaches into another page's files.",
      severity: "error",
      from: { path: "^pages/(dashboard|chat|wizard)/" },
      to: { path: "^pages/", pathNot: "^pages/(shell|store|twitch|serviceClient|chatView|appearance|ui|$1)/" },
    },
    {
      name: "dashboard-page-layer-stays-down",
      comment: "The dashboard's shared page pieces (state, overlays, status line) know no feature.",
      severity: "error",
      from: { path: "^pages/dashboard/page/" },
      to: { path: "^pages/dashboard/", pathNot: "^pages/dashboard/page/" },
    },
    {
      name: "dashboard-features-stay-apart",
      comment:
        "A dashboard feature folder uses the page layer and its own files; what it needs of another feature is handed to it by the entry module.",
      severity: "error",
      from: { path: "^pages/dashboard/(?!page/)([^/]+)/" },
      to: { path: "^pages/dashboard/", pathNot: "^pages/dashboard/(page|$1)/" },
    },
    {
      name: "no-circular",
      severity: "error",
      from: { path: "^pages/" },
      to: { circular: true },
    },
    {
      name: "pages-never-import-tests",
      severity: "error",
      from: { path: "^pages/" },
      to: { path: "^(tests|tools|bench)/" },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    tsConfig: { fileName: "tsconfig.json" },
    tsPreCompilationDeps: true,
  },
};
