// What the popup says about the bridge: one state for the host's answer to a ping (or the
// browser's failure to start the host), and the versions it reported.
export const BridgeState = Object.freeze({
  noHost: "no_host",              // the browser could not start the host
  noProgram: "no_program",        // the host is there, the program beside it is not
  versionsDiffer: "versions_differ",
  running: "running",             // the program answered
  startsOnDemand: "starts_on_demand", // not running; the host starts it with the next hand-over
});

// `reply` is the host's answer to {"cmd": "ping"}, or null when the browser could not start it.
// A host too old to know the ping forwards it and answers only {"ok": true}: no versions.
export function bridgeHealth(reply, extensionVersion) {
  if (reply === null || typeof reply !== "object") {
    return { state: BridgeState.noHost, versions: { extension: extensionVersion } };
  }
  const versions = { extension: extensionVersion, host: reply.host_version || "" };
  if (reply.program_running) {
    versions.program = reply.program_version || "";
  }
  if (reply.program_found === false) {
    return { state: BridgeState.noProgram, versions };
  }
  const known = [versions.host, versions.program].filter((v) => v !== undefined);
  if (known.some((v) => v !== extensionVersion)) {
    return { state: BridgeState.versionsDiffer, versions };
  }
  return {
    state: reply.program_running ? BridgeState.running : BridgeState.startsOnDemand,
    versions,
  };
}
