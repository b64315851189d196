#pragma once
// Decoding of text received in a named charset (Content-Disposition's extended form names one).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvex {

// Turns bytes of one charset into UTF-8 text; bytes the charset cannot decode become U+FFFD.
// UTF-8 and ISO-8859-1 are decoded here; every other charset goes through the system's iconv.
class CharsetDecoder {
  public:
    // Absent when the system knows no charset of that name.
    static std::optional<CharsetDecoder> open(std::string_view charset);
    static CharsetDecoder utf8();

    std::string decode(std::string_view bytes);

  private:
    struct IconvCloser {
        void operator()(void* handle) const;
    };
    enum class Kind { utf8, latin1, iconv };

    explicit CharsetDecoder(Kind kind, void* handle = nullptr) : kind_(kind), iconv_(handle) {}

    std::string decode_iconv(std::string_view bytes);

    Kind kind_;
    std::unique_ptr<void, IconvCloser> iconv_;
};

}  // namespace orvex
