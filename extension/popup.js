"use strict";

// Arabic reads right to left. The direction comes with the texts themselves, so it always
// matches the language the browser picked for them.
document.documentElement.lang = chrome.i18n.getMessage("@@ui_locale").replace("_", "-");
document.documentElement.dir = chrome.i18n.getMessage("text_direction");
for (const element of document.querySelectorAll("[data-text]")) {
  element.textContent = chrome.i18n.getMessage(element.dataset.text);
}

const takeover = document.getElementById("takeover");
chrome.storage.local.get("takeover").then(({ takeover: stored }) => {
  takeover.checked = stored !== false;
});
takeover.addEventListener("change", () => {
  chrome.storage.local.set({ takeover: takeover.checked });
});
