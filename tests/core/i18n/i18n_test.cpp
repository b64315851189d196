/*
 * Tests the process-wide language switch, key lookup through tr with named placeholder values, and
 * error_text, which turns an error string of the form code:detail into a sentence in the current
 * language. Each test sets the language it needs through set_lang, and the fixture's TearDown puts
 * it back to Arabic so that tests do not depend on their order. Expected texts come either from
 * the text table (through row_text or texts()) or are written out, so a change of wording in the
 * table breaks only the tests that spell it out. The last test checks the error code table and the
 * err_ rows against each other in both directions.
 */
#include "core/i18n/i18n.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/i18n/texts.hpp"
#include "core/utils/error_codes.hpp"

namespace orvex::i18n {
namespace {

// The language is process-wide: every test leaves it at the default.
class I18n : public ::testing::Test {
  protected:
    // TearDown runs after every test, even one whose EXPECTs failed, so StartsInArabic passes in
    // any order only because of this reset.
    void TearDown() override { set_lang("ar"); }
};

// Reads a row's column straight from the table, whatever the current language, so tr can be
// compared against the table itself; a missing key records a failure and yields an empty string
// instead of dereferencing null.
std::string row_text(std::string_view key, Lang lang) {
    const Text* row = find_text(key);
    EXPECT_NE(row, nullptr) << key;
    return row == nullptr ? std::string() : std::string(text_in(*row, lang));
}

TEST_F(I18n, StartsInArabic) {
    EXPECT_EQ(lang(), "ar");
    EXPECT_EQ(tr("app_title"), "مدير تحميلات بلمارو");
}

// Only the exact lower-case codes are accepted; any other code, including case variants, padding,
// region tags and the empty string, switches to Arabic rather than keeping the previous language.
TEST_F(I18n, SetLangTakesOnlyTheThreeExactCodes) {
    struct Case {
        std::string_view code;
        std::string_view expected;
    };
    const Case cases[] = {
        {"ar", "ar"}, {"en", "en"}, {"fr", "fr"},  {"EN", "ar"},    {"Fr", "ar"},
        {"", "ar"},   {"de", "ar"}, {" en", "ar"}, {"en-US", "ar"}, {"english", "ar"},
    };
    for (const Case& c : cases) {
        // Each code is tried after both English and French, so an expected "ar" proves a reset to
        // Arabic and not a language left over from before.
        for (std::string_view before : {"en", "fr"}) {
            set_lang(before);
            set_lang(c.code);
            EXPECT_EQ(lang(), c.expected) << "'" << c.code << "' after " << before;
        }
    }
}

// "EN" is not an accepted code, so texts asked for afterwards come from the Arabic column.
TEST_F(I18n, UnsupportedCodeMakesLaterTextsArabic) {
    set_lang("EN");
    EXPECT_EQ(tr("cancel"), row_text("cancel", Lang::ar));
    EXPECT_EQ(tr("err_geo"), "المحتوى غير متاح في بلدك.");
}

// For every language, tr of each key must give that key's own column, so any key that resolved to
// another row would fail here.
TEST_F(I18n, EveryKeyYieldsTheTextOfTheCurrentLanguage) {
    const struct {
        std::string_view code;
        Lang lang;
    } langs[] = {{"ar", Lang::ar}, {"en", Lang::en}, {"fr", Lang::fr}};
    for (const auto& l : langs) {
        set_lang(l.code);
        for (const Text& row : texts()) {
            const std::string_view expected =
                l.lang == Lang::ar ? row.ar : (l.lang == Lang::en ? row.en : row.fr);
            EXPECT_EQ(tr(row.key), expected) << row.key << " in " << l.code;
        }
    }
}

// The row is built here with an empty French column: only French falls back to English, and Arabic
// and English still return their own columns.
TEST_F(I18n, FrenchFallsBackToEnglishForARowWithoutFrench) {
    const Text untranslated{"k", "نص", "Text", ""};
    EXPECT_EQ(text_in(untranslated, Lang::fr), "Text");
    EXPECT_EQ(text_in(untranslated, Lang::ar), "نص");
    EXPECT_EQ(text_in(untranslated, Lang::en), "Text");
}

// Unknown keys are echoed back as given; the lookup is case-sensitive, so "Cancel" is unknown
// although "cancel" exists, and the empty key gives the empty string.
TEST_F(I18n, UnknownKeyComesBackUnchangedInEveryLanguage) {
    for (std::string_view code : {"ar", "en", "fr"}) {
        set_lang(code);
        EXPECT_EQ(tr("no_such_key"), "no_such_key") << code;
        EXPECT_EQ(tr("Cancel"), "Cancel") << code;
        EXPECT_EQ(tr(""), "") << code;
    }
}

// Values may be ints, 64-bit integers, string literals or std::string, and each is written into
// the {name} of the same name.
TEST_F(I18n, PlaceholdersAreFilledFromNamedValues) {
    set_lang("en");
    EXPECT_EQ(tr("cancel_many", {{"n", 3}}), "Cancel 3 downloads and delete their partial data?");
    EXPECT_EQ(tr("cancel_many"), "Cancel {n} downloads and delete their partial data?");
    EXPECT_EQ(tr("exported", {{"n", 1234567890123LL}}), "Exported 1234567890123 records");
    EXPECT_EQ(tr("update_available", {{"v", "1.2.0"}}),
              "Version 1.2.0 is available. Download and install now?");
    EXPECT_EQ(tr("update_available", {{"v", std::string("2.0")}}),
              "Version 2.0 is available. Download and install now?");
    // A value for a name the text does not hold changes nothing; a missing one stays visible.
    EXPECT_EQ(tr("cancel_many", {{"v", "9"}}),
              "Cancel {n} downloads and delete their partial data?");
    // A text without placeholders is returned unchanged whatever values are passed.
    EXPECT_EQ(tr("ok", {{"n", 1}}), "OK");
    // An inserted value is not searched for placeholders again.
    EXPECT_EQ(tr("added_n", {{"n", "{n}"}}), "{n} download(s) added");

    // Substitution works the same way in the Arabic and French columns.
    set_lang("ar");
    EXPECT_EQ(tr("playlist_n", {{"n", 12}}), "قائمة تشغيل فيها 12 عنصر - اختار اللي عايز تحمّله");
    set_lang("fr");
    EXPECT_EQ(tr("update_available", {{"v", "1.0.2"}}),
              "La version 1.0.2 est disponible. La télécharger et l'installer maintenant ?");
}

TEST_F(I18n, ErrorTextTurnsTheCodeIntoASentence) {
    set_lang("en");
    const std::string other = "An error occurred";
    // Two details of 250 characters; each Arabic letter takes two bytes in UTF-8, so arabic_200
    // (400 bytes) as the expected cut shows that the 200 limit counts characters, not bytes, and
    // does not split a letter.
    const std::string cut_ascii(250, 'x');
    std::string arabic_250;
    for (int i = 0; i < 250; ++i) {
        arabic_250 += "ب";
    }
    std::string arabic_200;
    for (int i = 0; i < 200; ++i) {
        arabic_200 += "ب";
    }
    struct Case {
        std::string error;
        std::string expected;
    };
    // The text before the first colon picks the code. A code with its own sentence ignores the
    // detail ("link:a:b:c" gives the link sentence), and bare "other" gives the plain sentence.
    // Any other code, whether it is range, error, an unknown word or an upper-case code, gives "An
    // error occurred: " plus the detail. Only the first colon splits, so "error:a:b:c" keeps
    // "a:b:c". A string without a colon is matched as a code and is otherwise taken whole as the
    // detail, and details are cut to 200 characters.
    const Case cases[] = {
        {"", ""},
        {"link:HTTP 403", "The link expired, is forbidden or needs login. Refresh the link."},
        {"link", "The link expired, is forbidden or needs login. Refresh the link."},
        {"link:", "The link expired, is forbidden or needs login. Refresh the link."},
        {"network:timed out", "Connection failed after several retries. Try resuming."},
        {"space:", "Stopped: low disk space. Free some space, then resume."},
        {"integrity:size 10 != 12", "The downloaded file does not match the expected size/hash."},
        {"finalize:locked",
         "Download finished but the file could not be finalized (locked?). Data is kept; resume "
         "shortly."},
        {"drm:x", "This content is DRM-protected and not supported."},
        {"private:x", "The content is private or needs a login/subscription."},
        {"unsupported:x", "This link is not supported for video download."},
        {"geo:x", "Not available in your country."},
        {"other:details nobody sees", other},
        {"other", other},
        {"range:server ignored Range", other + ": server ignored Range"},
        {"error:boom", other + ": boom"},
        {"error", other + ": error"},
        {"range", other + ": range"},
        {"made_up:detail", other + ": detail"},
        {"LINK:upper case", other + ": upper case"},
        {":no code", other + ": no code"},
        {"error:", other + ": "},
        {"no colon at all", other + ": no colon at all"},
        {"error:a:b:c", other + ": a:b:c"},
        {"link:a:b:c", "The link expired, is forbidden or needs login. Refresh the link."},
        {"error:" + cut_ascii, other + ": " + cut_ascii.substr(0, 200)},
        {cut_ascii, other + ": " + cut_ascii.substr(0, 200)},
        {"error:" + arabic_250, other + ": " + arabic_200},
        {"error:" + std::string(200, 'y'), other + ": " + std::string(200, 'y')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(c.error), c.expected) << c.error;
    }
}

// The sentence and the generic prefix both follow the current language, while the detail after
// them is passed through untouched.
TEST_F(I18n, ErrorTextSpeaksTheCurrentLanguage) {
    set_lang("fr");
    EXPECT_EQ(error_text("link:x"),
              "Le lien a expiré, est interdit ou demande une connexion. Actualisez le lien.");
    EXPECT_EQ(error_text("range:x"), "Une erreur s'est produite: x");
    set_lang("ar");
    EXPECT_EQ(error_text("space:"),
              "توقف التحميل: المساحة على القرص قليلة. فضّي مساحة وبعدين استكمل.");
    EXPECT_EQ(error_text("other"), "حدث خطأ");
    EXPECT_EQ(error_text("error:boom"), "حدث خطأ: boom");
}

// error_text reaches a sentence only through the error code table, so every err_ row must belong
// to a code, and every code's sentence must be written in all three languages.
TEST(ErrorCodeTexts, EachCodeHasItsSentenceInEveryLanguageAndEachSentenceItsCode) {
    // Collects the text key of each code so that the second loop can find err_ rows that no code
    // claims.
    std::set<std::string_view> table_keys;
    for (const ErrorCode* code : error_codes::kAll) {
        const std::string own_key = "err_" + std::string(code->code);
        // A code without a text key must not have an err_ row either, because error_text could
        // never reach that row.
        if (code->text_key.empty()) {
            EXPECT_EQ(find_text(own_key), nullptr) << code->code;
            continue;
        }
        EXPECT_EQ(code->text_key, own_key);
        // insert reports false for a key already present, so two codes sharing one sentence fail
        // here.
        EXPECT_TRUE(table_keys.insert(code->text_key).second) << code->text_key;
        const Text* row = find_text(code->text_key);
        // ASSERT ends the test at this point, because the row is dereferenced below.
        ASSERT_NE(row, nullptr) << code->text_key;
        EXPECT_FALSE(row->ar.empty()) << code->text_key;
        EXPECT_FALSE(row->en.empty()) << code->text_key;
        EXPECT_FALSE(row->fr.empty()) << code->text_key;
    }
    // The reverse direction: every err_ row in the table must belong to some code.
    for (const Text& row : texts()) {
        if (row.key.starts_with("err_")) {
            EXPECT_TRUE(table_keys.contains(row.key)) << row.key;
        }
    }
}

}  // namespace
}  // namespace orvex::i18n
