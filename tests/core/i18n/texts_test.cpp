/*
 * Pins down the whole text table. kEnglish lists every key with its English text in table order,
 * and kFixed holds the Arabic and French wording that must not drift. The tests compare texts()
 * with these lists and check that keys are unique lower-case identifiers that find_text maps back
 * to their own row. Every column must be one line of valid, trimmed UTF-8 carrying the same
 * placeholders as English, and the set of placeholders in the table is fixed. Two helpers do the
 * shape checks: placeholders extracts the {name} markers as a sorted list, and has_arabic_letter
 * tests a column for letters from a fixed code point range. Adding or reordering a row means
 * updating kEnglish and the row count together, and the placeholder set and the French list where
 * they apply.
 */
#include "core/i18n/texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/utils/utf8.hpp"

namespace orvex::i18n {
namespace {

// One expected row: its key and its English text. Position in kEnglish stands for position in the
// table.
struct EnglishText {
    std::string_view key;
    std::string_view en;
};

// Every key with its English text, in table order.
constexpr EnglishText kEnglish[] = {
    {"app_title", "Orvex Download Manager"},
    {"add_url", "Add URL"},
    {"add_video", "Video"},
    {"pause", "Pause"},
    {"resume", "Resume"},
    {"pause_all", "Pause all"},
    {"resume_all", "Resume all"},
    {"remove", "Remove"},
    {"cancel_dl", "Cancel download"},
    {"open_file", "Open file"},
    {"open_folder", "Open folder"},
    {"copy_link", "Copy link"},
    {"refresh_link", "Refresh link (expired)"},
    {"limits", "Speed limit and connections…"},
    {"keep_site_cookies", "Send this site's cookies to the new address"},
    {"retry", "Retry"},
    {"move_up", "Move up"},
    {"move_down", "Move down"},
    {"delete_with_file", "Delete including the file"},
    {"settings", "Settings"},
    {"search", "Search downloads..."},
    {"all", "All downloads"},
    {"active", "Active"},
    {"queued", "Queued"},
    {"paused", "Paused"},
    {"completed", "Completed"},
    {"errors", "Failed"},
    {"downloading", "Downloading"},
    {"error", "Error"},
    {"cat_video", "Video"},
    {"cat_audio", "Audio"},
    {"cat_archives", "Archives"},
    {"cat_documents", "Documents"},
    {"cat_programs", "Programs"},
    {"cat_images", "Images"},
    {"cat_other", "Other"},
    {"status_filter", "Status"},
    {"type_filter", "Type"},
    {"col_name", "Name"},
    {"col_size", "Size"},
    {"col_progress", "Progress"},
    {"col_speed", "Speed"},
    {"col_eta", "ETA"},
    {"col_status", "Status"},
    {"col_added", "Added"},
    {"speed", "Speed"},
    {"session", "Session"},
    {"today", "Today"},
    {"total", "Total"},
    {"free", "Free space"},
    {"list_unsaved",
     "The list could not be saved (is the disk full?). Nothing is lost: it is saved once there is "
     "room."},
    {"queue_n", "queued"},
    {"active_n", "active"},
    {"add_title", "Add download"},
    {"urls", "URL (or several, one per line)"},
    {"check", "Check link"},
    {"file_name", "File name"},
    {"save_to", "Save to"},
    {"browse", "Browse..."},
    {"connections", "Connections"},
    {"start_now", "Start now"},
    {"only_queue", "Add paused (start later)"},
    {"schedule_at", "Start at a set time"},
    {"sha_optional", "SHA-256 to verify (optional)"},
    {"open_when_done", "Open when done"},
    {"checksum_lookup", "Look for a checksum file"},
    {"checksum_lookup_tip",
     "When no SHA-256 is typed, tries LINK.sha256, then SHA256SUMS in the link's folder"},
    {"when_all_done", "When all downloads finish"},
    {"finish_nothing", "Do nothing"},
    {"finish_quit", "Quit the program"},
    {"finish_suspend", "Suspend the computer"},
    {"finish_power_off", "Power off the computer"},
    {"queue_done_title", "All downloads finished"},
    {"queue_done_quit", "All downloads finished. The program quits in {n} s."},
    {"queue_done_suspend", "All downloads finished. The computer is suspended in {n} s."},
    {"queue_done_power_off", "All downloads finished. The computer powers off in {n} s."},
    {"finish_failed", "The computer could not be suspended or powered off"},
    {"set_when_done", "When done"},
    {"done_program", "Program to run for each finished file"},
    {"done_args", "Arguments ({file} is the file's path)"},
    {"done_command_note",
     "The program runs without a shell and gets each argument as it is. Without {file}, the "
     "path goes last. It is stopped after 5 minutes."},
    {"ok", "OK"},
    {"cancel", "Cancel"},
    {"checking", "Checking..."},
    {"info_size", "Size"},
    {"info_resume", "Resume & splitting"},
    {"yes", "supported"},
    {"no", "not supported (single connection, no resume)"},
    {"unknown_size", "unknown"},
    {"not_enough_space", "Not enough free disk space for this file!"},
    {"dup_title", "Duplicate download"},
    {"dup_msg", "This link is already in the list. Add it again?"},
    {"added_n", "{n} download(s) added"},
    {"bad_url", "Invalid link (must start with http or https)"},
    {"pattern_count", "{n} links:"},
    {"pattern_unclosed", "This bracket is not closed:"},
    {"pattern_empty", "This bracket is empty:"},
    {"pattern_not_range", "This bracket is not a range such as [1-10] or [a-f]:"},
    {"pattern_reversed", "This range runs backwards:"},
    {"pattern_mixed", "This range mixes digits, small letters and capitals:"},
    {"pattern_bad_step", "The step of this range must be a whole number above 0:"},
    {"pattern_too_many",
     "These links would make {n} downloads; at most {max} can be added at once."},
    {"import_links", "Import links from a file…"},
    {"import_filter", "Text files (*.txt);;All files (*)"},
    {"import_none", "No links were found in this file:"},
    {"import_unreadable", "This file could not be read:"},
    {"dup_many_msg", "Links already in the list: {n}. Add them again?"},
    {"dup_repeated", "Links given more than once: {n}; each is added once."},
    {"watch_clipboard", "Offer to download links copied to the clipboard"},
    {"watch_types", "File types"},
    {"watch_wayland",
     "On Wayland a program in the background cannot read the clipboard, so this stays off."},
    {"offer_title", "Download?"},
    {"offer_download", "Download"},
    {"offer_dismiss", "Dismiss"},
    {"video_title", "Download video or audio"},
    {"fetch", "Fetch info"},
    {"quality", "Quality"},
    {"best", "Best available"},
    {"format", "Format"},
    {"audio_mp3", "Audio only (MP3)"},
    {"playlist", "Playlist"},
    {"playlist_n", "Playlist with {n} items - pick what to download"},
    {"duration", "Duration"},
    {"uploader", "Channel"},
    {"video_note",
     "Works only for content that may be downloaded. It does not bypass DRM or access "
     "restrictions."},
    {"no_ffmpeg", "FFmpeg not found: merging and MP3 are unavailable."},
    {"select_all", "Select all"},
    {"err_link", "The link expired, is forbidden or needs login. Refresh the link."},
    {"err_network", "Connection failed after several retries. Try resuming."},
    {"err_space", "Stopped: low disk space. Free some space, then resume."},
    {"err_integrity", "The downloaded file does not match the expected size/hash."},
    {"err_finalize",
     "Download finished but the file could not be finalized (locked?). Data is kept; resume "
     "shortly."},
    {"err_drm", "This content is DRM-protected and not supported."},
    {"err_private", "The content is private or needs a login/subscription."},
    {"err_unsupported", "This link is not supported for video download."},
    {"err_geo", "Not available in your country."},
    {"err_other", "An error occurred"},
    {"set_general", "General"},
    {"set_folders", "Folders"},
    {"set_speed", "Speed & resources"},
    {"set_schedule", "Schedule"},
    {"set_browser", "Browser"},
    {"language", "Language"},
    {"theme", "Theme"},
    {"theme_dark", "Dark"},
    {"theme_light", "Light"},
    {"autostart", "Start when I log in"},  // the session's autostart, not Windows
    {"notify", "Notify when a download completes"},
    {"close_to_tray", "Closing hides to tray (downloads keep running)"},
    {"resume_on_start", "Resume unfinished downloads on start"},
    {"default_dir", "Default folder"},
    {"use_category_dirs", "Sort files into a folder per type"},
    {"def_connections", "Connections per file (1-32)"},
    {"max_concurrent", "Max simultaneous downloads"},
    {"speed_limit", "Speed limit (KB/s, 0 = unlimited)"},
    {"eco", "Resource saver (2 connections, 1 download, capped speed)"},
    {"min_free", "Pause when free space is below (MB)"},
    {"retries", "Retries"},
    {"proxy", "Proxy (optional) e.g. http://127.0.0.1:8080"},
    {"use_netrc", "Use ~/.netrc"},
    {"ca_file", "Extra certificate authority (CA file)"},
    {"bad_ca_file", "This CA file cannot be read or holds no PEM certificate:"},
    {"sign_in", "Sign in (optional)"},
    {"user_name", "User name"},
    {"password", "Password"},
    {"sign_in_title", "Sign-in required"},
    {"sign_in_msg", "The server asks for a user name and password for this download:"},
    {"schedule_enabled", "Only download inside a time window"},
    {"from", "From"},
    {"to", "To"},
    {"browser_help",
     "To enable Chrome / Edge integration: open chrome://extensions, enable Developer mode, choose "
     "\"Load unpacked\" and pick this folder:"},
    {"open_ext_folder", "Open extension folder"},
    {"native_ok", "Browser link registered."},
    {"restart_note", "Some changes apply after restart."},
    {"export", "Export history"},
    {"about", "About"},
    {"version", "Version"},
    {"check_update", "Check for updates"},
    {"up_to_date", "You are on the latest version."},
    {"update_available", "Version {v} is available. Download and install now?"},
    {"update_failed", "Could not check for updates"},
    {"update_verified", "Update verified (SHA-256). The installer will start."},
    {"show", "Show"},
    {"quit", "Quit"},
    {"done_title", "Download complete"},
    {"fail_title", "Download failed"},
    {"tray_running", "Running in the background"},
    {"quit_running",
     "{n} download(s) running. They will be paused now and resumed the next time the program "
     "starts. Quit anyway?"},
    {"dont_ask_again", "Do not ask again"},
    {"no_tray_note", "This desktop has no system tray: closing the window quits the program."},
    {"notice_open", "Open"},
    {"show_in_folder", "Show in folder"},
    {"capture_title", "Download from browser"},
    {"file_missing", "The file is no longer there."},
    {"checking_links", "Checking the new link"},
    {"exported", "Exported {n} records"},
    {"publisher", "Belmaro Drennik Programming for Information Technology"},
    {"about_text",
     "Accelerate and manage downloads: multi-connection splitting, resume, scheduling and "
     "permitted video downloads."},
    {"more", "More"},
    {"paused_space", "Paused: low space"},
    {"bad_sha256", "The SHA-256 must be empty or exactly 64 hexadecimal digits."},
    {"bad_folder", "A folder must be a full path (starting with / or ~):"},
    {"details", "Details"},
    {"piece_map", "Pieces"},
    {"speed_graph", "Speed over the last 2 minutes"},
    {"total_speed", "Total speed of all downloads"},
    {"link", "Link"},
    {"destination", "Destination"},
    {"expected_sha256", "Expected SHA-256"},
    {"byte_range", "Range"},
    {"next_byte", "Position"},
    {"in_backoff", "Waiting to retry"},
    {"no_selection", "No download selected"},
    {"paste_links", "Add the links in the clipboard"},
    {"pause_resume", "Pause or resume"},
    {"find", "Search the list"},
    {"shortcuts", "Keyboard shortcuts"},
    {"shortcut_keys", "Keys"},
    {"shortcut_action", "Action"},
    {"close", "Close"},
    {"remove_done_one", "Remove this download from the list? Its file stays on the disk."},
    {"remove_done_many", "Remove {n} downloads from the list? Their files stay on the disk."},
    {"cancel_one", "Cancel this download and delete its partial data?"},
    {"cancel_many", "Cancel {n} downloads and delete their partial data?"},
    {"remove_mixed",
     "Remove {n} downloads from the list? Finished files stay on the disk; the partial data of "
     "the unfinished ones is deleted."},
    {"delete_files_one", "Delete this download and its file ({size})?"},
    {"delete_files_many", "Delete {n} downloads and their files ({size})?"},
    {"remove_completed", "Remove completed"},
    {"downloads_list", "Downloads"},
    {"set_remote", "Remote control"},
    {"rpc_help",
     "Web front-ends and browser extensions that speak aria2's JSON-RPC drive this program at "
     "http://127.0.0.1:PORT/jsonrpc with the secret below. The interface is plain HTTP: across a "
     "network, use orvexdm-daemon with --rpc-secure instead."},
    {"rpc_enabled", "Serve the remote-control interface"},
    {"rpc_port", "Port"},
    {"rpc_listen_all", "Listen on all addresses (other machines can connect)"},
    {"rpc_secret", "Secret"},
    {"rpc_regenerate", "Regenerate"},
    {"rpc_copy", "Copy"},
    {"rpc_port_taken",
     "Remote control is off: port {port} is taken by another program. Choose another port in "
     "Settings."},
    {"rpc_cannot_listen", "Remote control is off: it cannot listen on port {port} ({reason})."},
};

// Expected Arabic and French wording for a key; the English side is checked through kEnglish.
struct Translation {
    std::string_view key;
    std::string_view ar;
    std::string_view fr;
};

// The rows whose Arabic and French wording is fixed: the product's name, the user's decisions
// and the error sentences.
constexpr Translation kFixed[] = {
    {"app_title", "مدير تحميلات بلمارو", "Orvex Download Manager"},
    {"publisher", "برمجة بلمارو درينيك لتقنية المعلومات",
     "Belmaro Drennik Programming for Information Technology"},
    {"dup_msg", "الرابط ده موجود قبل كده في القائمة. تضيفه تاني برضه؟",
     "Ce lien est déjà dans la liste. L'ajouter quand même ?"},
    {"bad_url", "رابط غير صالح (لازم يبدأ بـ http أو https)",
     "Lien invalide (il doit commencer par http ou https)"},
    {"paused_space", "متوقف: مساحة قليلة", "En pause : espace faible"},
    {"video_note", "يعمل فقط مع المحتوى المسموح بتنزيله. لا يتجاوز DRM ولا قيود الدخول.",
     "Fonctionne uniquement pour les contenus dont le téléchargement est autorisé. Ne contourne ni "
     "les DRM ni les restrictions d'accès."},
    {"browser_help",
     "لتفعيل التكامل مع Chrome / Edge: افتح chrome://extensions وفعّل وضع المطور ثم «تحميل إضافة "
     "غير مضغوطة» واختار المجلد ده:",
     "Pour activer l'intégration Chrome / Edge : ouvrez chrome://extensions, activez le mode "
     "développeur, choisissez « Charger l'extension non empaquetée » et sélectionnez ce dossier :"},
    {"err_link", "الرابط انتهت صلاحيته أو ممنوع أو محتاج تسجيل دخول. حدّث الرابط.",
     "Le lien a expiré, est interdit ou demande une connexion. Actualisez le lien."},
    {"err_network", "انقطع الاتصال ولم ينجح بعد عدة محاولات. جرّب الاستكمال.",
     "Connexion perdue après plusieurs tentatives. Essayez de reprendre."},
    {"err_space", "توقف التحميل: المساحة على القرص قليلة. فضّي مساحة وبعدين استكمل.",
     "Arrêté : espace disque faible. Libérez de l'espace puis reprenez."},
    {"err_integrity", "الملف المحمّل لا يطابق الحجم أو البصمة المتوقعة.",
     "Le fichier téléchargé ne correspond pas à la taille ou à l'empreinte attendue."},
    {"err_finalize",
     "اكتمل التحميل لكن تعذر إنهاء الملف (ربما مقفول). الأجزاء محفوظة، استكمل بعد قليل.",
     "Téléchargement terminé mais le fichier n'a pas pu être finalisé (verrouillé ?). Les données "
     "sont conservées ; reprenez dans un instant."},
    {"err_drm", "المحتوى ده محمي بـ DRM ومش مدعوم.",
     "Ce contenu est protégé par DRM et n'est pas pris en charge."},
    {"err_private", "المحتوى خاص أو محتاج تسجيل دخول أو اشتراك.",
     "Le contenu est privé ou demande une connexion/un abonnement."},
    {"err_unsupported", "الرابط ده غير مدعوم لتحميل الفيديو.",
     "Ce lien n'est pas pris en charge pour le téléchargement vidéo."},
    {"err_geo", "المحتوى غير متاح في بلدك.", "Contenu indisponible dans votre pays."},
    {"err_other", "حدث خطأ", "Une erreur s'est produite"},
};

// Returns every brace-delimited marker as a sorted list, duplicates kept, so two languages match
// when they hold the same markers in any word order. For "Delete {n} downloads and their files
// ({size})?" it returns {"{n}", "{size}"}.
std::vector<std::string> placeholders(std::string_view text) {
    // No brace may occur between the outer pair, so "{{n}}" yields only "{n}" and leaves two stray
    // braces for the brace count test to catch. The static regex is compiled once for all calls.
    static const std::regex kBraces(R"(\{[^{}]*\})");
    std::vector<std::string> found;
    // sregex_iterator needs std::string iterators, so the view is copied once.
    const std::string s(text);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), kBraces); it != std::sregex_iterator();
         ++it) {
        found.push_back(it->str());
    }
    // Sorting makes the result independent of where each placeholder stands in the sentence.
    std::sort(found.begin(), found.end());
    return found;
}

// Decodes UTF-8 to code points and reports whether any falls in the closed range 0x0621..0x064A; a
// column made only of Latin text, digits or punctuation gives false.
bool has_arabic_letter(std::string_view text) {
    const std::u32string chars = utf8_decode(text);
    return std::any_of(chars.begin(), chars.end(),
                       [](char32_t c) { return c >= 0x0621 && c <= 0x064A; });
}

// The table must equal kEnglish row by row: same keys in the same order with the same English
// texts.
TEST(Texts, EnglishColumnIsExactlyTheKeyListInOrder) {
    const auto rows = texts();
    ASSERT_EQ(rows.size(), std::size(kEnglish));
    // The literal count has to change together with kEnglish whenever a row is added or removed.
    ASSERT_EQ(rows.size(), 239u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].key, kEnglish[i].key) << "row " << i;
        EXPECT_EQ(rows[i].en, kEnglish[i].en) << kEnglish[i].key;
    }
}

// Only the rows listed in kFixed are pinned; other Arabic and French texts are checked just for
// shape.
TEST(Texts, FixedArabicAndFrenchWordingIsKept) {
    for (const Translation& t : kFixed) {
        const Text* row = find_text(t.key);
        ASSERT_NE(row, nullptr) << t.key;
        EXPECT_EQ(row->ar, t.ar) << t.key;
        EXPECT_EQ(row->fr, t.fr) << t.key;
    }
}

// Keys must be unique and lower-case identifiers, and find_text must return the address of the row
// itself, which a duplicated key could break.
TEST(Texts, KeysAreUniqueLowerCaseIdentifiers) {
    std::set<std::string_view> seen;
    const std::regex identifier("[a-z][a-z0-9_]*");
    for (const Text& row : texts()) {
        EXPECT_TRUE(seen.insert(row.key).second) << "duplicate " << row.key;
        EXPECT_TRUE(std::regex_match(std::string(row.key), identifier)) << row.key;
        EXPECT_EQ(find_text(row.key), &row) << row.key;
    }
    // A key missing from the table gives null, not a fallback row.
    EXPECT_EQ(find_text("missing_key"), nullptr);
}

// For each row and language: not empty, valid UTF-8, no line break, no leading or trailing space,
// and the same placeholders as the English text.
TEST(Texts, EveryRowHasThreeWellFormedTextsWithTheEnglishPlaceholders) {
    for (const Text& row : texts()) {
        const auto expected = placeholders(row.en);
        for (const auto& [lang, text] : {std::pair{"ar", row.ar}, {"en", row.en}, {"fr", row.fr}}) {
            SCOPED_TRACE(std::string(row.key) + " " + lang);
            EXPECT_FALSE(text.empty());
            EXPECT_TRUE(utf8_valid(text));
            EXPECT_EQ(text.find_first_of("\r\n"), std::string_view::npos);
            // The empty() guard matters because front() and back() on an empty view are undefined,
            // and an empty text has already been reported above.
            EXPECT_TRUE(text.empty() || (text.front() != ' ' && text.back() != ' '));
            EXPECT_EQ(placeholders(text), expected);
            // Braces appear only as whole placeholders.
            const auto braces = std::count(text.begin(), text.end(), '{') +
                                std::count(text.begin(), text.end(), '}');
            // Every placeholder brings exactly two braces, so a lone brace or an unclosed marker
            // shows up as a mismatch. For example "{n} links:" has one placeholder and two braces.
            EXPECT_EQ(static_cast<std::size_t>(braces), 2 * expected.size());
        }
    }
}

// The exact (key, placeholder) pairs of the English column; a new placeholder anywhere fails until
// it is listed here. A set counts a marker repeated within one text only once.
TEST(Texts, OnlyCountsSizesTheVersionTheFileAndPortsHavePlaceholders) {
    std::set<std::pair<std::string_view, std::string>> found;
    for (const Text& row : texts()) {
        for (const std::string& p : placeholders(row.en)) {
            found.emplace(row.key, p);
        }
    }
    const std::set<std::pair<std::string_view, std::string>> expected = {
        {"added_n", "{n}"},
        {"playlist_n", "{n}"},
        {"exported", "{n}"},
        {"update_available", "{v}"},
        {"quit_running", "{n}"},
        {"remove_done_many", "{n}"},
        {"cancel_many", "{n}"},
        {"remove_mixed", "{n}"},
        {"delete_files_one", "{size}"},
        {"delete_files_many", "{n}"},
        {"delete_files_many", "{size}"},
        {"queue_done_quit", "{n}"},
        {"queue_done_suspend", "{n}"},
        {"queue_done_power_off", "{n}"},
        {"done_args", "{file}"},
        {"done_command_note", "{file}"},
        {"pattern_count", "{n}"},
        {"pattern_too_many", "{n}"},
        {"pattern_too_many", "{max}"},
        {"dup_many_msg", "{n}"},
        {"dup_repeated", "{n}"},
        {"rpc_port_taken", "{port}"},
        {"rpc_cannot_listen", "{port}"},
        {"rpc_cannot_listen", "{reason}"},
    };
    // Comparing whole sets catches both a placeholder added to a row and one dropped from a row.
    EXPECT_EQ(found, expected);
}

// Every Arabic text, even those holding a product name or a placeholder, must contain at least one
// letter from has_arabic_letter's range.
TEST(Texts, ArabicColumnIsWrittenInArabic) {
    for (const Text& row : texts()) {
        EXPECT_TRUE(has_arabic_letter(row.ar)) << row.key << ": " << row.ar;
    }
}

// French must equal English for exactly the keys in same_in_french: an unlisted key copied from
// English fails, and so does a listed key that differs.
TEST(Texts, FrenchColumnIsTranslated) {
    // Names and words that French writes as English does.
    const std::set<std::string_view> same_in_french = {
        "app_title",  "publisher",   "pause",      "cat_audio", "cat_archives", "cat_documents",
        "cat_images", "type_filter", "session",    "total",     "ok",           "format",
        "version",    "rpc_port",    "rpc_secret",
    };
    for (const Text& row : texts()) {
        // count is 0 or 1 on a set, so the comparison checks membership against equality of the
        // two columns.
        EXPECT_EQ(row.fr == row.en, same_in_french.count(row.key) == 1)
            << row.key << ": " << row.fr;
    }
}

}  // namespace
}  // namespace orvex::i18n
