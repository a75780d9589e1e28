// Every command the host offers the pages, by name. Each is registered by a host plug-in (one
// folder apiece under host/plugins/), beside the windows it is granted to; a host test checks
// this list and the command table of docs/bridge.md against the plug-ins, so a name mistyped on
// either side fails the test run rather than a user's click.
export const hostCommands = [
  "app.info",
  "event.emit",
  "event.emit_to",
  "window.create",
  "window.close",
  "window.list",
  "window.set_size",
  "window.set_focus",
  "webview.create",
  "webview.close",
  "process.restart",
  "process.exit",
  "updater.check",
  "updater.download",
  "updater.install",
  "updater.download_and_install",
  "dialog.open",
  "opener.open_url",
  "sql.load",
  "sql.select",
  "sql.execute",
  "sql.batch",
  "sql.close",
  "credentials.get",
  "credentials.set",
  "credentials.delete",
  "copy_wallpaper",
  "start_oauth_callback_listener",
] as const;

export type HostCommand = (typeof hostCommands)[number];
