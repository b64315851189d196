// Hands links, video pages and the browser's own downloads to Orvex Download Manager through its
// native messaging host. A download is taken from the browser only once the program has it.
// Chromium runs this file as the service worker, Firefox as the background page.
import { api, askHost } from "./browser_api.js";
import { loadSettings, wantsTakeover } from "./settings.js";

const MENU_LINK = "orvex-download-link";
const MENU_VIDEO = "orvex-download-video";

api.runtime.onInstalled.addListener(async () => {
  await api.contextMenus.removeAll();
  api.contextMenus.create({
    id: MENU_LINK,
    title: api.i18n.getMessage("menu_download_link"),
    contexts: ["link"],
  });
  api.contextMenus.create({
    id: MENU_VIDEO,
    title: api.i18n.getMessage("menu_download_video"),
    contexts: ["page", "video"],
  });
});

function isWebLink(url) {
  return /^https?:\/\//i.test(url || "");
}

// The cookie store the request came from: Firefox names it on the download or the tab
// (containers, private windows); Chromium only tells which store holds the tab.
async function cookieStoreFor(storeId, tabId) {
  if (storeId) {
    return storeId;
  }
  if (tabId === undefined || tabId < 0) {
    return undefined;
  }
  const stores = await api.cookies.getAllCookieStores();
  const store = stores.find((s) => s.tabIds.includes(tabId));
  return store ? store.id : undefined;
}

// The Cookie header the browser would send for `url`.
async function cookieHeader(url, storeId, tabId) {
  const query = { url };
  const store = await cookieStoreFor(storeId, tabId);
  if (store) {
    query.storeId = store;
  }
  const cookies = await api.cookies.getAll(query);
  // Longer paths first, as browsers send them.
  cookies.sort((a, b) => b.path.length - a.path.length);
  return cookies.map((c) => `${c.name}=${c.value}`).join("; ");
}

async function requestHeaders(url, referer, { storeId, tabId } = {}) {
  const headers = {};
  if (referer) {
    headers.Referer = referer;
  }
  const cookie = await cookieHeader(url, storeId, tabId);
  if (cookie) {
    headers.Cookie = cookie;
  }
  headers["User-Agent"] = navigator.userAgent;
  return headers;
}

// Hands a request to the program; true only when the host answered that the program has it.
// The toolbar badge shows "!" while the last hand-over failed.
async function send(message) {
  let delivered = false;
  try {
    const reply = await askHost(message);
    delivered = reply !== undefined && reply !== null && reply.ok === true;
  } catch (error) {
    console.warn("native host unreachable:", error.message);
  }
  await api.action.setBadgeBackgroundColor({ color: "#C62828" });
  await api.action.setBadgeText({ text: delivered ? "" : "!" });
  await api.action.setTitle({
    title: api.i18n.getMessage(delivered ? "extension_name" : "not_delivered"),
  });
  return delivered;
}

function baseName(path) {
  return (path || "").split(/[\\/]/).pop();
}

// The download attribute of the link that was clicked, when it has one.
async function downloadAttribute(tabId, frameId, url) {
  try {
    const [result] = await api.scripting.executeScript({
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
    // Pages the extension may not script (the add-on stores, other extensions).
    return "";
  }
}

api.contextMenus.onClicked.addListener(async (info, tab) => {
  const tabId = tab ? tab.id : undefined;
  if (info.menuItemId === MENU_LINK && isWebLink(info.linkUrl)) {
    const message = {
      cmd: "add",
      url: info.linkUrl,
      headers: await requestHeaders(info.linkUrl, info.frameUrl || info.pageUrl,
        { storeId: tab && tab.cookieStoreId, tabId }),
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

// Firefox reports a download as soon as it starts, sometimes before its size is known: when a
// minimum size is set, look again for a moment, until the size is known or the download ended.
const SIZE_LOOKS = 10;
const SIZE_LOOK_PAUSE_MS = 100;

async function knownSize(item, minimumSize) {
  let now = item;
  for (let look = 0; minimumSize > 0 && look < SIZE_LOOKS; ++look) {
    if (now.totalBytes >= 0) {
      return now.totalBytes;
    }
    if (now.state === "complete") {
      return now.bytesReceived;
    }
    if (now.state !== undefined && now.state !== "in_progress") {
      break;
    }
    await new Promise((resolve) => setTimeout(resolve, SIZE_LOOK_PAUSE_MS));
    [now] = await api.downloads.search({ id: item.id });
    if (!now) {
      break;
    }
  }
  return now ? now.totalBytes : -1;
}

// Offers a browser download to the program; true when the program has it.
async function handOver(item) {
  const url = item.finalUrl || item.url;
  // Incognito cookies are not the program's to keep; blob:, data: and file: links only the
  // browser can fetch.
  if (item.incognito || !isWebLink(url)) {
    return false;
  }
  const settings = await loadSettings();
  const wanted = wantsTakeover(settings, {
    url,
    referrer: item.referrer,
    size: await knownSize(item, settings.minimumSize),
  });
  if (!wanted) {
    return false;
  }
  const message = {
    cmd: "add",
    url,
    headers: await requestHeaders(url, item.referrer, { storeId: item.cookieStoreId }),
  };
  const filename = baseName(item.filename);
  if (filename) {
    message.filename = filename;
  }
  return send(message);
}

async function erase(id) {
  await api.downloads.erase({ id });
}

if (api.downloads.onDeterminingFilename) {
  // Chromium holds a download in this step until `suggest` is called, so it cannot finish on
  // its own while the program is being asked.
  api.downloads.onDeterminingFilename.addListener((item, suggest) => {
    handOver(item)
      .catch((error) => {
        console.warn("could not hand the download over:", error.message);
        return false;
      })
      .then(async (taken) => {
        if (!taken) {
          suggest();
          return;
        }
        await api.downloads.cancel(item.id);
        await erase(item.id);
      });
    return true;
  });
} else {
  // Firefox has no such step: its download is already running while the program is asked, and
  // a small one may even have finished. Once the program has it, the browser's copy goes: a
  // running download is cancelled (the browser removes its partial file), a finished one is
  // deleted from disk; either way it leaves the download list.
  api.downloads.onCreated.addListener(async (item) => {
    let taken = false;
    try {
      taken = await handOver(item);
    } catch (error) {
      console.warn("could not hand the download over:", error.message);
    }
    if (!taken) {
      return;
    }
    await api.downloads.cancel(item.id).catch(() => {});
    const [now] = await api.downloads.search({ id: item.id });
    if (now && now.state === "complete" && now.exists !== false) {
      await api.downloads.removeFile(item.id);
    }
    await erase(item.id);
  });
}
