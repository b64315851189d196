"use strict";

// Arabic reads right to left; the browser says which direction its language takes.
document.documentElement.lang = chrome.i18n.getUILanguage();
document.documentElement.dir = chrome.i18n.getMessage("@@bidi_dir");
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
