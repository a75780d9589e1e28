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
