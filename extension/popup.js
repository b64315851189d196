import { api, askHost } from "./browser_api.js";
import { bridgeHealth } from "./bridge_health.js";
import { loadSettings, saveSettings, siteOf } from "./settings.js";

const text = (key, ...values) => api.i18n.getMessage(key, values);

// Arabic reads right to left. The direction comes with the texts themselves, so it always
// matches the language the browser picked for them.
document.documentElement.lang = text("@@ui_locale").replace("_", "-");
document.documentElement.dir = text("text_direction");
for (const element of document.querySelectorAll("[data-text]")) {
  element.textContent = text(element.dataset.text);
}

const BYTES_PER_MB = 1024 * 1024;

async function showBridge() {
  let reply = null;
  try {
    reply = await askHost({ cmd: "ping" });
  } catch (error) {
    console.warn("native host unreachable:", error.message);
  }
  const health = bridgeHealth(reply, api.runtime.getManifest().version);
  document.getElementById("bridge").dataset.state = health.state;
  document.getElementById("bridge-state").textContent = text(`bridge_${health.state}`);
  document.getElementById("bridge-advice").textContent = text(`advice_${health.state}`);
  const list = document.getElementById("bridge-versions");
  list.replaceChildren();
  for (const part of ["extension", "host", "program"]) {
    if (part in health.versions) {
      const item = document.createElement("li");
      item.textContent = text(`version_${part}`, health.versions[part] || text("version_unknown"));
      list.append(item);
    }
  }
}

async function showSettings() {
  const settings = await loadSettings();
  const takeover = document.getElementById("takeover");
  const minimum = document.getElementById("minimum-size");
  const sites = document.getElementById("never-sites");
  takeover.checked = settings.takeover;
  minimum.value = String(settings.minimumSize / BYTES_PER_MB);
  sites.value = settings.neverSites.join("\n");

  takeover.addEventListener("change", () => saveSettings({ takeover: takeover.checked }));
  minimum.addEventListener("change", () => {
    const megabytes = Number(minimum.value);
    const bytes = Number.isFinite(megabytes) && megabytes > 0
      ? Math.round(megabytes * BYTES_PER_MB) : 0;
    saveSettings({ minimumSize: bytes });
  });
  sites.addEventListener("change", () => {
    const list = sites.value.split(/[\s,]+/).map(siteOf).filter((site) => site);
    saveSettings({ neverSites: [...new Set(list)] });
  });
}

showSettings();
showBridge();
