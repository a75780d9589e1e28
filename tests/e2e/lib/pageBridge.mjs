// Calls the host from inside the app's page, through the page's own bridge, the way the page
// scripts do: what a window may and may not do is then the host's real decision.

/** Sends one command; resolves {value} or {error: text}. */
export function invokeAnswer(session, cmd, args = {}) {
  return session.executeAsync(
    `const [cmd, args, done] = arguments;
     window.__MIRVAK_HOST__.invoke(cmd, args).then(
       (value) => done({ value: value === undefined ? null : value }),
       (error) => done({ error: String(error && error.message) }),
     );`,
    cmd,
    args,
  );
}

/** Sends one command; resolves its answer or throws with the host's text. */
export async function invokeInPage(session, cmd, args = {}) {
  const answer = await invokeAnswer(session, cmd, args);
  if (answer.error !== undefined) throw new Error(`${cmd}: ${answer.error}`);
  return answer.value;
}

/**
 * Writes an ordinary setting as the page's setSetting does: the local-storage mirror, then the
 * settings table of the page's database.
 */
export async function writeSettingLikeThePage(session, key, value) {
  await session.execute(
    `const [key, value] = arguments;
     const mirror = JSON.parse(localStorage.getItem("mirvak_db_settings") || "{}");
     mirror[key] = value;
     localStorage.setItem("mirvak_db_settings", JSON.stringify(mirror));`,
    key,
    value,
  );
  await invokeInPage(session, "sql.load", { db: "sqlite:mirvak_local.db" });
  await invokeInPage(session, "sql.execute", {
    db: "sqlite:mirvak_local.db",
    query: "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = ?",
    values: [key, value, value],
  });
}
