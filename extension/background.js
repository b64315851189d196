// Hands links, video pages and the browser's own downloads to Orvex Download Manager through its
// native messaging host. A download is taken from the browser only once the program has it.
"use strict";

const HOST = "com.belmaro.orvexdm";
const MENU_LINK = "orvex-download-link";
const MENU_VIDEO = "orvex-download-video";

chrome.runtime.onInstalled.addListener(() => {
  chrome.contextMenus.removeAll(() => {
    chrome.contextMenus.create({
      id: MENU_LINK,
      title: chrome.i18n.getMessage("menu_download_link"),
      contexts: ["link"],
    });
    chrome.contextMenus.create({
      id: MENU_VIDEO,
      title: chrome.i18n.getMessage("menu_download_video"),
      contexts: ["page", "video"],
    });
  });
});

function isWebLink(url) {
  return /^https?:\/\//i.test(url || "");
}

// The settings switch; on unless the user turned it off.
async function takeoverEnabled() {
  const { takeover } = await chrome.storage.local.get("takeover");
  return takeover !== false;
}

// The Cookie header the browser would send for `url`, from the cookie store of the tab.
async function cookieHeader(url, tabId) {
  const query = { url };
  if (tabId !== undefined && tabId >= 0) {
    const stores = await chrome.cookies.getAllCookieStores();
    const store = stores.find((s) => s.tabIds.includes(tabId));
    if (store) {
      query.storeId = store.id;
    }
  }
  const cookies = await chrome.cookies.getAll(query);
  // Longer paths first, as browsers send them.
  cookies.sort((a, b) => b.path.length - a.path.length);
  return cookies.map((c) => `${c.name}=${c.value}`).join("; ");
}

async function requestHeaders(url, referer, tabId) {
  const headers = {};
  if (referer) {
    headers.Referer = referer;
  }
  const cookie = await cookieHeader(url, tabId);
  if (cookie) {
    headers.Cookie = cookie;
  }
  headers["User-Agent"] = navigator.userAgent;
  return headers;
}

// True only when the host answered that the program has the request.
async function send(message) {
  let delivered = false;
  try {
    const reply = await chrome.runtime.sendNativeMessage(HOST, message);
    delivered = reply !== undefined && reply !== null && reply.ok === true;
  } catch (error) {
    console.warn("native host unreachable:", error.message);
  }
  await chrome.action.setBadgeBackgroundColor({ color: "#C62828" });
  await chrome.action.setBadgeText({ text: delivered ? "" : "!" });
  await chrome.action.setTitle({
    title: chrome.i18n.getMessage(delivered ? "extension_name" : "not_delivered"),
  });
  return delivered;
}

function baseName(path) {
  return (path || "").split(/[\\/]/).pop();
}

// The download attribute of the link that was clicked, when it has one.
async function downloadAttribute(tabId, frameId, url) {
  try {
    const [result] = await chrome.scripting.executeScript({
      target: { tabId, frameIds: [frameId || 0] },
      func: (href) => {
        const link = Array.from(document.querySelectorAll("a[download]")).find(
          (a) => a.href === href);
        return link ? link.getAttribute("download") : "";
      },
      args: [url],
    });
    return baseName(result && result.result);
  } catch (error) {
    // Pages the extension may not script (the web store, other extensions).
    return "";
  }
}

chrome.contextMenus.onClicked.addListener(async (info, tab) => {
  const tabId = tab ? tab.id : undefined;
  if (info.menuItemId === MENU_LINK && isWebLink(info.linkUrl)) {
    const message = {
      cmd: "add",
      url: info.linkUrl,
      headers: await requestHeaders(info.linkUrl, info.frameUrl || info.pageUrl, tabId),
    };
    const filename = tabId !== undefined
      ? await downloadAttribute(tabId, info.frameId, info.linkUrl) : "";
    if (filename) {
      message.filename = filename;
    }
    await send(message);
  } else if (info.menuItemId === MENU_VIDEO && isWebLink(info.pageUrl)) {
    await send({ cmd: "video", url: info.pageUrl });
  }
});

// The browser holds a download in this step until `suggest` is called, so it cannot finish on
// its own while the program is being asked.
async function takeOver(item) {
  const url = item.finalUrl || item.url;
  // Incognito cookies are not the program's to keep; blob:, data: and file: links only the
  // browser can fetch.
  if (item.incognito || !isWebLink(url) || !(await takeoverEnabled())) {
    return false;
  }
  const message = {
    cmd: "add",
    url,
    headers: await requestHeaders(url, item.referrer),
  };
  const filename = baseName(item.filename);
  if (filename) {
    message.filename = filename;
  }
  if (!(await send(message))) {
    return false;
  }
  await chrome.downloads.cancel(item.id);
  await chrome.downloads.erase({ id: item.id });
  return true;
}

chrome.downloads.onDeterminingFilename.addListener((item, suggest) => {
  takeOver(item)
    .catch((error) => {
      console.warn("could not hand the download over:", error.message);
      return false;
    })
    .then((taken) => {
      if (!taken) {
        suggest();
      }
    });
  return true;
});
