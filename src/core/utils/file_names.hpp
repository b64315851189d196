#pragma once
// How downloaded files are named: a name split into stem and extension, percent-decoding, a name
// made safe for any folder, and names taken from a Content-Disposition header or a URL.
// All text is UTF-8; lengths count code points.
#include <optional>
#include <string>
#include <string_view>

namespace orvex {

// The extension begins at the last "." provided some character other than "." stands before it;
// otherwise it is empty. "archive.tar.gz" -> ("archive.tar", ".gz"), ".bashrc" -> (".bashrc", ""),
// "name." -> ("name", ".").
struct NameParts {
    std::string stem;
    std::string extension;
};
NameParts split_name(std::string_view name);

// Decodes every run of %XX escapes as UTF-8 (each maximal invalid subpart becomes U+FFFD). A "%"
// not followed by two hexadecimal digits stays as it is, and "+" stays "+".
std::string percent_decode(std::string_view text);

// Longest name sanitize_filename returns, in code points.
inline constexpr std::size_t kMaxNameLength = 180;
// Longest name in UTF-8 bytes: Linux file systems take 255 bytes per name, and the download's
// metadata copy adds ".orvexmeta.tmp" (14 bytes) to it. 180 Arabic letters would not fit.
inline constexpr std::size_t kMaxNameBytes = 255 - 14;

// A name fit to create in a folder: percent-decoded, no invisible characters that could disguise
// it (DEL, C1 controls, bidirectional controls, zero-width spaces), no forbidden characters
// (<>:"/\|?* and controls), no surrounding blanks or dots, inner runs of white space as one blank,
// no device name ("CON", "COM1", ...) as stem, at most 180 code points and 241 UTF-8 bytes with
// the extension kept whole, and no ending that names a download's companion file (".orvexpart",
// ".orvexmeta", ".orvexmeta.tmp" in any letter case: the suffix's dot becomes "_"). An empty
// result becomes `default_name`.
std::string sanitize_filename(std::optional<std::string> name,
                              std::string default_name = "download");

// The file name a Content-Disposition value gives: the extended form (filename*=charset'lang'value)
// wins wherever it stands, else the plain filename= form; absent when neither is there. The result
// is not sanitised and may be empty. `value` is UTF-8; bytes that are not valid UTF-8 are read as
// ISO-8859-1, the default of HTTP header bytes.
std::optional<std::string> filename_from_content_disposition(std::optional<std::string> value);

// The last non-empty segment of the URL's percent-decoded path (an encoded "/" splits segments,
// "." segments are skipped), or "download" when there is none.
std::string filename_from_url(std::string_view url);

}  // namespace orvex
