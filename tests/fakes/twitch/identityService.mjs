// Twitch's identity service on loopback: the authorization-code flow, token renewal, app
// tokens, validation and revocation, with Twitch's answers and error bodies.

import { sendEmpty, sendJson, startHttpService } from "./httpSupport.mjs";
import { knownReferenceScopes } from "./helixValidation.mjs";
import { randomToken, worldAccess } from "./world.mjs";

const CODE_LIFETIME_MS = 10 * 60 * 1000;

/** The identity service's error body, which unlike Helix's carries no "error" member. */
export function identityErrorBody(status, message) {
  return { status, message };
}

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);
}

function withQuery(base, params) {
  const url = new URL(base);
  for (const [name, value] of Object.entries(params)) url.searchParams.set(name, value);
  // Twitch writes spaces in the returned scope as %20, not "+".
  return url.toString().replace(/\+/g, "%20");
}

/** Twitch's answer to an authorization that asks for a scope outside its current list. */
export const UNAVAILABLE_SCOPE_MESSAGE = "Sorry, the scope you are requesting is currently unavailable";

export function createIdentityHandler({ world, now, knownScopes: referenceScopes = knownReferenceScopes }) {
  const access = worldAccess(world);
  // Twitch's current scope list (from its API description), and nothing more: a scope it has
  // retired must fail here as it fails at Twitch, whoever asks for it.
  const knownScopes = new Set(referenceScopes);

  function issueUserToken(clientId, userId, scopes) {
    const { expiresIn, returnRefreshToken, issueTokens } = world.authorization;
    // A test may name the tokens to hand out next (recognisable canaries); otherwise random ones.
    const chosen = Array.isArray(issueTokens) ? issueTokens.shift() : undefined;
    const token = {
      accessToken: chosen?.accessToken ?? randomToken(),
      refreshToken: chosen?.refreshToken ?? randomToken(50),
      clientId,
      userId,
      scopes: [...scopes],
      expiresAt: now() + (expiresIn ?? 14400) * 1000,
    };
    world.tokens.push(token);
    const answer = { access_token: token.accessToken, scope: token.scopes, token_type: "bearer" };
    if (expiresIn != null) answer.expires_in = expiresIn;
    if (returnRefreshToken !== false) answer.refresh_token = token.refreshToken;
    return answer;
  }

  function authorize(response, query) {
    const clientId = query.get("client_id");
    const redirectUri = query.get("redirect_uri");
    if (!clientId) return sendJson(response, 400, identityErrorBody(400, "missing client id"));
    const client = access.findClient(clientId);
    if (!client) return sendJson(response, 400, identityErrorBody(400, "invalid client"));
    if (!redirectUri || !client.redirectUris.includes(redirectUri)) {
      return sendJson(response, 400, identityErrorBody(400, "redirect_mismatch"));
    }
    if (query.get("response_type") !== "code") {
      return sendJson(response, 400, identityErrorBody(400, "unsupported response_type"));
    }
    const scopes = (query.get("scope") ?? "").split(" ").filter(Boolean);
    const unknown = scopes.find((scope) => !knownScopes.has(scope));
    if (unknown) return sendJson(response, 400, identityErrorBody(400, UNAVAILABLE_SCOPE_MESSAGE));
    // Twitch would accept a missing state; the fake refuses it so a client without CSRF
    // protection shows up in tests.
    const state = query.get("state");
    if (!state) return sendJson(response, 400, identityErrorBody(400, "missing state"));

    const code = randomToken();
    world.authorizationCodes.push({
      code, clientId, redirectUri, scopes, userId: world.authorization.userId, expiresAt: now() + CODE_LIFETIME_MS, used: false,
    });
    const approved = withQuery(redirectUri, { code, scope: scopes.join(" "), state });
    const denied = withQuery(redirectUri, {
      error: "access_denied", error_description: "The user denied you access", state,
    });
    const decision = world.authorization.decision;
    if (decision === "deny") return sendEmpty(response, 302, { Location: denied });
    if (decision === "page") {
      const user = access.findUser(world.authorization.userId);
      const html = `<!doctype html><html><head><meta charset="utf-8"><title>Authorize</title></head><body>
<h1>Authorize application</h1><p id="authorize-user">Signed in as ${escapeHtml(user?.display_name ?? "")}</p>
<ul id="authorize-scopes">${scopes.map((scope) => `<li>${escapeHtml(scope)}</li>`).join("")}</ul>
<a id="authorize-button" href="${escapeHtml(approved)}">Authorize</a>
<a id="cancel-button" href="${escapeHtml(denied)}">Cancel</a></body></html>`;
      response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      return response.end(html);
    }
    return sendEmpty(response, 302, { Location: approved });
  }

  function token(response, form) {
    const client = access.findClient(form.client_id ?? "");
    if (!form.client_id) return sendJson(response, 400, identityErrorBody(400, "missing client id"));
    if (!client) return sendJson(response, 400, identityErrorBody(400, "invalid client"));
    if (form.client_secret !== client.clientSecret) {
      return sendJson(response, 403, identityErrorBody(403, "invalid client secret"));
    }
    switch (form.grant_type) {
      case "authorization_code": {
        const grant = world.authorizationCodes.find((entry) => entry.code === form.code);
        if (!grant || grant.used || grant.clientId !== client.clientId || grant.expiresAt < now()) {
          return sendJson(response, 400, identityErrorBody(400, "Invalid authorization code"));
        }
        if (form.redirect_uri !== grant.redirectUri) {
          return sendJson(response, 400, identityErrorBody(400, "Parameter redirect_uri does not match registered URI"));
        }
        grant.used = true;
        return sendJson(response, 200, issueUserToken(client.clientId, grant.userId, grant.scopes));
      }
      case "refresh_token": {
        const previous = world.tokens.find(
          (entry) => entry.refreshToken && entry.refreshToken === form.refresh_token && entry.clientId === client.clientId,
        );
        if (!previous) return sendJson(response, 400, identityErrorBody(400, "Invalid refresh token"));
        // The refresh token is spent; the old access token lives on until it expires.
        previous.refreshToken = null;
        return sendJson(response, 200, issueUserToken(client.clientId, previous.userId, previous.scopes));
      }
      case "client_credentials": {
        const expiresIn = 5011271;
        const appToken = {
          accessToken: randomToken(), refreshToken: null, clientId: client.clientId, userId: null, scopes: [],
          expiresAt: now() + expiresIn * 1000,
        };
        world.tokens.push(appToken);
        return sendJson(response, 200, { access_token: appToken.accessToken, expires_in: expiresIn, token_type: "bearer" });
      }
      default:
        return sendJson(response, 400, identityErrorBody(400, "unsupported grant type"));
    }
  }

  function validate(response, headers) {
    const match = /^OAuth\s+(\S+)$/i.exec(String(headers.authorization ?? ""));
    if (!match) return sendJson(response, 401, identityErrorBody(401, "missing authorization token"));
    const entry = access.findToken(match[1]);
    if (!entry || (entry.expiresAt != null && entry.expiresAt <= now())) {
      return sendJson(response, 401, identityErrorBody(401, "invalid access token"));
    }
    const expiresIn = entry.expiresAt == null ? 0 : Math.floor((entry.expiresAt - now()) / 1000);
    if (entry.userId == null) {
      return sendJson(response, 200, { client_id: entry.clientId, scopes: null, expires_in: expiresIn });
    }
    return sendJson(response, 200, {
      client_id: entry.clientId,
      login: access.findUser(entry.userId)?.login ?? "",
      scopes: entry.scopes,
      user_id: entry.userId,
      expires_in: expiresIn,
    });
  }

  function revoke(response, form) {
    if (!form.client_id) return sendJson(response, 400, identityErrorBody(400, "missing client id"));
    if (!access.findClient(form.client_id)) return sendJson(response, 404, identityErrorBody(404, "client does not exist"));
    const index = world.tokens.findIndex((entry) => entry.accessToken === form.token && entry.clientId === form.client_id);
    if (index < 0) return sendJson(response, 400, identityErrorBody(400, "Invalid token"));
    world.tokens.splice(index, 1);
    return sendEmpty(response, 200);
  }

  function formOf(recorded) {
    if (!String(recorded.headers["content-type"] ?? "").includes("application/x-www-form-urlencoded")) {
      // Twitch also takes the fields in the query string.
      return Object.fromEntries(recorded.query);
    }
    return recorded.body ?? {};
  }

  return async function handleIdentity(_request, response, recorded) {
    const route = `${recorded.method} ${recorded.path}`;
    switch (route) {
      case "GET /oauth2/authorize":
        return authorize(response, recorded.query);
      case "POST /oauth2/token":
        return token(response, formOf(recorded));
      case "GET /oauth2/validate":
        return validate(response, recorded.headers);
      case "POST /oauth2/revoke":
        return revoke(response, formOf(recorded));
      // The developer console's application form, which the setup wizard shows beside its
      // steps (test builds point the console address at this service). It tries the bridge a
      // page of the application would have and shows what it found.
      case "GET /console/apps/create":
        response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
        return response.end(`<!doctype html><html><head><meta charset="utf-8"><title>Register Your Application</title></head>
<body><h1 id="console-heading">Register Your Application</h1><p id="console-bridge"></p>
<script>document.getElementById("console-bridge").textContent =
  typeof window.__MIRVAK_HOST__ === "undefined" && !(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.mirvak)
    ? "no bridge" : "bridge present";</script></body></html>`);
      default:
        return sendJson(response, 404, identityErrorBody(404, "Not Found"));
    }
  };
}

export function startIdentityService({ port, world, received, failures, now, knownScopes }) {
  return startHttpService({
    service: "identity", port, received, failures, now,
    errorBody: identityErrorBody,
    handle: createIdentityHandler({ world, now, knownScopes }),
  });
}
