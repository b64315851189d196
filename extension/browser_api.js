// Firefox offers the WebExtension API as `browser`, with promises; Chromium as `chrome`, whose
// Manifest V3 calls return promises too when given no callback. Everything here uses promises.
export const api = globalThis.browser ?? globalThis.chrome;

export const HOST = "com.belmaro.orvexdm";

// Asks the native host; its reply, or a thrown error when the browser cannot start the host
// (not installed, not registered for this browser, a sandbox that forbids it).
export function askHost(message) {
  return api.runtime.sendNativeMessage(HOST, message);
}
