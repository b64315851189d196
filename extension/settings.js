// What the user chose in the popup, kept in the extension's storage, and the rule that decides
// which of the browser's downloads the program takes over.
import { api } from "./browser_api.js";

const DEFAULTS = { takeover: true, minimumSize: 0, neverSites: [] };

export async function loadSettings() {
  return { ...DEFAULTS, ...(await api.storage.local.get(Object.keys(DEFAULTS))) };
}

export async function saveSettings(changes) {
  await api.storage.local.set(changes);
}

// "https://Files.Example.com:8443/x", "*.example.com" and "example.com/" all name
// "files.example.com" or "example.com": the host alone, in lower case.
export function siteOf(text) {
  let host = (text || "").trim().toLowerCase();
  const scheme = host.indexOf("://");
  if (scheme >= 0) {
    host = host.slice(scheme + 3);
  }
  host = host.split(/[/?#]/)[0].replace(/:\d*$/, "").replace(/^\*?\./, "");
  return host;
}

function hostOf(url) {
  try {
    return new URL(url).hostname.toLowerCase();
  } catch (error) {
    return "";
  }
}

// A site covers its own host and every host below it.
function covers(site, host) {
  return site !== "" && (host === site || host.endsWith("." + site));
}

// False when the user keeps this download with the browser: takeover switched off, a size the
// browser knows that is under the minimum, or the link or its page on a site never taken over.
export function wantsTakeover(settings, { url, referrer, size }) {
  if (!settings.takeover) {
    return false;
  }
  if (size >= 0 && size < settings.minimumSize) {
    return false;
  }
  const hosts = [hostOf(url), hostOf(referrer)].filter((host) => host);
  return !settings.neverSites.some((site) => hosts.some((host) => covers(siteOf(site), host)));
}
