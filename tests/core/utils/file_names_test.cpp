#include "core/utils/file_names.hpp"

#include <gtest/gtest.h>

#include "core/utils/utf8.hpp"

namespace orvex {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

std::size_t code_points(const std::string& text) {
    return utf8_decode(text).size();
}

TEST(SplitName, ExtensionStartsAtLastDotWithSomethingBeforeIt) {
    struct Case {
        std::string name, stem, extension;
    };
    const Case cases[] = {
        {"archive.tar.gz", "archive.tar", ".gz"},
        {".bashrc", ".bashrc", ""},
        {"name.", "name", "."},
        {"README", "README", ""},
        {"..a", "..a", ""},
        {"...", "...", ""},
        {"..a.b", "..a", ".b"},
        {"a..b", "a.", ".b"},
        {"", "", ""},
        {"été.pdf", "été", ".pdf"},
    };
    for (const auto& c : cases) {
        const NameParts parts = split_name(c.name);
        EXPECT_EQ(parts.stem, c.stem) << c.name;
        EXPECT_EQ(parts.extension, c.extension) << c.name;
    }
}

TEST(PercentDecode, DecodesRunsAsUtf8AndKeepsEverythingElse) {
    struct Case {
        std::string input, expected;
    };
    const Case cases[] = {
        {"a%20b", "a b"},
        {"%E2%82%AC", "€"},
        {"%e2%82%ac", "€"},
        {"%F0%9F%98%80", "😀"},
        {"a+b", "a+b"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz%41", "%zzA"},
        {"%%41", "%A"},
        {"%FF", "\uFFFD"},
        // A truncated sequence is one maximal invalid subpart: one replacement character.
        {"%E2%82", "\uFFFD"},
        {"%E2%82%41", "\uFFFDA"},
        {"%C3%28", "\uFFFD("},
        // Encoded surrogates are three invalid bytes.
        {"%ED%A0%80", "\uFFFD\uFFFD\uFFFD"},
        // A literal character outside ASCII ends the run of escapes.
        {"%C3é%A9", "\uFFFDé\uFFFD"},
        {"é%41", "éA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percent_decode(c.input), c.expected) << c.input;
    }
}

TEST(SanitizeFilename, Table) {
    struct Case {
        std::optional<std::string> input;
        std::string expected;
    };
    const Case cases[] = {
        {"CON.txt", "_CON.txt"},
        {"lpt1", "_lpt1"},
        {"CON.tar.gz", "CON.tar.gz"},
        {"a<b>:c.txt", "a_b__c.txt"},
        {"  ..report.pdf..  ", "report.pdf"},
        {"my%20file%2Fv2.zip", "my file_v2.zip"},
        {"", "download"},
        {std::nullopt, "download"},
        {"...", "download"},
        {"x\"y|z?w*v\\u", "x_y_z_w_v_u"},
        // Controls (tab and newline included) are forbidden before white space is looked at.
        {"a\tb\nc\x01.txt", "a_b_c_.txt"},
        {"\tname", "_name"},
        {"a   b \t", "a b _"},
        // Unicode white space is trimmed and collapsed too.
        {"a\u00A0\u2003 b\u3000c.txt", "a b c.txt"},
        {"\u3000x.txt\u2028", "x.txt"},
        // Blanks inside the runs of dots survive the trimming, as one blank each.
        {" . name  . ", " name "},
        {"a+b.txt", "a+b.txt"},
        {"%zz.txt", "%zz.txt"},
        {"%FF.txt", "\uFFFD.txt"},
        {"C%4FN.txt", "_CON.txt"},
        {"NUL.", "_NUL"},
        {"aux.tar", "_aux.tar"},
        {"Prn", "_Prn"},
        {"COM1", "_COM1"},
        {"com9.log", "_com9.log"},
        {"LPT9", "_LPT9"},
        {"COM0", "COM0"},
        {"LPT10", "LPT10"},
        {"CONSOLE", "CONSOLE"},
        {"CON .txt", "CON .txt"},
        {".bashrc", "bashrc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_filename(c.input), c.expected) << c.input.value_or("<absent>");
    }
}

TEST(SanitizeFilename, ANameNeverEndsInADownloadsCompanionSuffix) {
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"hello.txt.orvexpart", "hello.txt_orvexpart"},
        {"hello.txt.orvexmeta", "hello.txt_orvexmeta"},
        {"hello.txt.orvexmeta.tmp", "hello.txt_orvexmeta.tmp"},
        // Any letter case: some file systems ignore it.
        {"hello.txt.OrvexPart", "hello.txt_OrvexPart"},
        {"a.ORVEXMETA.TMP", "a_ORVEXMETA.TMP"},
        // Trimmed and decoded before the test, so nothing slips past it.
        {"hello.txt.orvexmeta. ", "hello.txt_orvexmeta"},
        {"hello.txt%2Eorvexpart", "hello.txt_orvexpart"},
        // A suffix alone, after its leading dot is trimmed, names nothing's companion.
        {".orvexpart", "orvexpart"},
        // Names that only look alike stay.
        {"a.orvexparts", "a.orvexparts"},
        {"a.orvexmeta.tmp2", "a.orvexmeta.tmp2"},
        {"a.tmp", "a.tmp"},
        {"orvexpart", "orvexpart"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_filename(c.name), c.expected) << c.name;
    }
    // The default name is held to the same rule, and a cut that would end in a suffix too.
    EXPECT_EQ(sanitize_filename("", "x.orvexpart"), "x_orvexpart");
    const std::string cut_to_suffix = repeat("a", 166) + ".orvexmeta" + repeat("b", 10) + ".tmp";
    EXPECT_EQ(sanitize_filename(cut_to_suffix), repeat("a", 166) + "_orvexmeta.tmp");
}

TEST(SanitizeFilename, DefaultReplacesAnEmptyResultAndIsStillCheckedForDeviceNames) {
    EXPECT_EQ(sanitize_filename("..", "file.bin"), "file.bin");
    EXPECT_EQ(sanitize_filename(std::nullopt, "aux"), "_aux");
    EXPECT_EQ(sanitize_filename("x", "file.bin"), "x");
}

TEST(SanitizeFilename, CutsTheStemToKeep180CodePointsAnd241Bytes) {
    struct Case {
        std::string stem_piece;
        std::size_t stem_length;
        std::string extension;
        std::size_t expected_stem_length;
    };
    const Case cases[] = {
        {"a", 200, ".zip", 176},
        {"a", 176, ".zip", 176},
        {"a", 177, ".zip", 176},
        {"a", 180, "", 180},
        {"a", 181, "", 180},
        // Multibyte characters count once each, on either side of the dot, while the name stays
        // within the byte limit.
        {"é", 100, ".zip", 100},
        {"a", 200, ".ملف", 176},
        // Past 241 UTF-8 bytes the stem is cut further, never inside a character.
        {"é", 200, ".zip", 118},
        {"日", 200, ".pdf", 79},
        {"😀", 181, "", 60},
    };
    for (const auto& c : cases) {
        const std::string name = repeat(c.stem_piece, c.stem_length) + c.extension;
        const std::string expected = repeat(c.stem_piece, c.expected_stem_length) + c.extension;
        EXPECT_EQ(sanitize_filename(name), expected) << c.stem_piece << " x" << c.stem_length;
    }
}

TEST(SanitizeFilename, InvisibleCharactersThatDisguiseANameAreRemoved) {
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        // A right-to-left override makes "fdp.exe" read as "exe.pdf".
        {"\u202Efdp.exe", "fdp.exe"},
        {"report\u2066\u2069\u200E\u200F\u061C.pdf", "report.pdf"},
        {"a\x7F"
         "b.txt",
         "ab.txt"},
        {"a\u0085\u009Bb.txt", "ab.txt"},
        {"in\u200Bvoice\u2060\u00AD.pdf\uFEFF", "invoice.pdf"},
        // Left alone: joiners that Persian and emoji need, and visible letters of every script.
        {"\u0645\u06CC\u200C\u0631\u0648\u0645.txt", "\u0645\u06CC\u200C\u0631\u0648\u0645.txt"},
        {"\U0001F469\u200D\U0001F4BB.png", "\U0001F469\u200D\U0001F4BB.png"},
        // Only invisible characters: the default name.
        {"\u202E\u202C", "download"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_filename(c.name), c.expected) << c.name;
    }
}

TEST(SanitizeFilename, ADeviceNamePrefixCountsTowardsTheLimit) {
    // The cut comes after the "_" is added, so the name never grows past the limit.
    const std::string result = sanitize_filename("CON." + repeat("x", 200));
    EXPECT_EQ(code_points(result), kMaxNameLength);
}

TEST(SanitizeFilename, AnExtensionLongerThanTheLimitCutsTheWholeName) {
    EXPECT_EQ(sanitize_filename("a." + repeat("x", 200)), "a." + repeat("x", 178));
    EXPECT_EQ(sanitize_filename("a." + repeat("é", 150)), "a." + repeat("é", 119));
}

TEST(FilenameFromContentDisposition, Table) {
    struct Case {
        std::optional<std::string> header;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"attachment; filename*=UTF-8''%E2%82%AC%20rates.pdf", "€ rates.pdf"},
        {"attachment; filename=plain.txt; filename*=UTF-8''better.txt", "better.txt"},
        {"attachment; filename*=UTF-8''better.txt; filename=plain.txt", "better.txt"},
        {"attachment; filename=Ã©tÃ©.txt", "été.txt"},
        {"attachment; filename=\"a;b.txt\"", "a;b.txt"},
        {"inline", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        {"   ", std::nullopt},
        {"attachment; filename=", std::nullopt},
        {"attachment; filename=;", std::nullopt},
        {"attachment; filename=\"\"", "\"\""},
        // Keys match in any case, with any white space around "=".
        {"attachment; FILENAME*=utf-8''x.txt", "x.txt"},
        {"attachment; FileName = \"y.txt\"", "y.txt"},
        {"attachment; filename\u00A0=\u00A0z.txt", "z.txt"},
        // Charset with blanks around it, or none at all (UTF-8).
        {"attachment; filename*= utf-8 'en'%C3%A9", "é"},
        {"attachment; filename*=''%C3%A9.txt", "é.txt"},
        // The extended value loses blanks, then quotation marks, and may end up empty.
        {"attachment; filename*=UTF-8'' \"a b.txt\" ", "a b.txt"},
        {"attachment; filename*=UTF-8''\"\"", ""},
        {"attachment; filename*=UTF-8''%FF.txt", "\uFFFD.txt"},
        {"attachment; filename*=UTF-8''a+b%zz.txt", "a+b%zz.txt"},
        // A malformed extended form gives way to the plain one.
        {"attachment; filename*=UTF-8%E2.txt; filename=b.txt", "b.txt"},
        {"attachment; filename*=UTF-8'';filename=b.txt", "b.txt"},
        // A quoted plain name wins over a bare one anywhere in the value.
        {"attachment; filename=a.txt; filename=\"b.txt\"", "b.txt"},
        // The plain form is taken literally: no percent-decoding, no backslash escapes.
        {"attachment; filename=a%20b.txt", "a%20b.txt"},
        {"attachment; filename=\"a\\\\b.txt\"", "a\\\\b.txt"},
        {"attachment; filename=  spaced name.txt  ; size=1", "spaced name.txt"},
        {"attachment; filename=\"unterminated.txt", "\"unterminated.txt"},
        // The Latin-1 repair needs every character below U+0100 and valid UTF-8 bytes.
        {"attachment; filename=été.txt", "été.txt"},
        {"attachment; filename=Ã©€.txt", "Ã©€.txt"},
        // Raw header bytes that are no UTF-8 are read as ISO-8859-1.
        {"attachment; filename=caf\xE9.txt", "café.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filename_from_content_disposition(c.header), c.expected)
            << c.header.value_or("<absent>");
    }
}

TEST(FilenameFromContentDisposition, DecodesTheNamedCharset) {
    struct Case {
        std::string header, expected;
    };
    const Case cases[] = {
        {"attachment; filename*=iso-8859-1'en'%E9t%E9.txt", "été.txt"},
        {"attachment; filename*=Latin1''caf%E9", "café"},
        {"attachment; filename*=windows-1252''%80%20rates.pdf", "€ rates.pdf"},
        // 0x81 has no character in windows-1252.
        {"attachment; filename*=windows-1252''a%81b", "a\uFFFDb"},
        {"attachment; filename*=shift_jis''%93%FA%96%7B.txt", "日本.txt"},
        // Literal ASCII between escapes belongs to the same bytes (U+65E5 U+672C here).
        {"attachment; filename*=UTF-16LE''%E5e%2Cg", "日本"},
        // Unknown charsets, and names that cannot be charsets, fall back to UTF-8.
        {"attachment; filename*=x-no-such-charset''%E2%82%AC.txt", "€.txt"},
        {"attachment; filename*=../../tmp/x''%E2%82%AC.txt", "€.txt"},
        {"attachment; filename*=latin1//TRANSLIT''%C3%A9", "é"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filename_from_content_disposition(c.header), c.expected) << c.header;
    }
}

TEST(FilenameFromUrl, Table) {
    struct Case {
        std::string url, expected;
    };
    const Case cases[] = {
        {"http://example.com/dir/sub/", "sub"},
        {"http://example.com/a%20b.zip?x=1&y=/z.iso", "a b.zip"},
        {"http://example.com", "download"},
        {"http://example.com/", "download"},
        {"http://example.com?q=/x.zip", "download"},
        {"http://example.com#/frag.zip", "download"},
        {"https://user:pw@example.com:8443/f.iso#part", "f.iso"},
        // Decoding comes before splitting: %2F separates segments.
        {"http://example.com/a%2Fb", "b"},
        {"http://example.com/a%2F", "a"},
        {"http://example.com/x/.", "x"},
        {"http://example.com/x/./", "x"},
        {"http://example.com/x//", "x"},
        {"http://example.com/x/..", ".."},
        {"http://example.com/x/%2E%2E", ".."},
        {"http://example.com/%FF.bin", "\uFFFD.bin"},
        {"http://example.com/%E2%82%AC.pdf", "€.pdf"},
        {"http://example.com/a+b%zz.zip", "a+b%zz.zip"},
        {"http://example.com/日本.txt", "日本.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filename_from_url(c.url), c.expected) << c.url;
    }
}

}  // namespace
}  // namespace orvex
