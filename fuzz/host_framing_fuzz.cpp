// The native host's framing of browser input: any byte stream reads as a sequence of messages
// and refusals ending in EndOfInput or one typed error, and every message read is written back in
// the same framing and read again unchanged.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <variant>

#include "fuzz_check.hpp"
#include "native_host/framing.hpp"

namespace {

using orvex::host::EndOfInput;
using orvex::host::HostError;
using orvex::host::Refusal;

// Small, so that the fuzzer meets bodies over the limit too.
constexpr std::size_t kMaxBody = 256;

// An in-memory file holding `bytes`, positioned at its start.
int memory_file(std::string_view bytes) {
    const int fd = ::memfd_create("orvex-fuzz-frames", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        FUZZ_CHECK(n > 0);
        done += static_cast<std::size_t>(n);
    }
    FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0);
    return fd;
}

void check_echo(const nlohmann::ordered_json& message) {
    const int fd = ::memfd_create("orvex-fuzz-echo", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(std::holds_alternative<std::monostate>(orvex::host::write_message(fd, message)));
    FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0);
    const orvex::host::ReadResult back = orvex::host::read_message(fd, kMaxBody);
    // What was read once is read again the same, unless its new form is over the limit.
    if (std::holds_alternative<Refusal>(back)) {
        FUZZ_CHECK(std::get<Refusal>(back) == Refusal::too_long);
        ::close(fd);
        return;
    }
    FUZZ_CHECK(std::holds_alternative<nlohmann::ordered_json>(back));
    FUZZ_CHECK(std::get<nlohmann::ordered_json>(back) == message);
    FUZZ_CHECK(std::holds_alternative<EndOfInput>(orvex::host::read_message(fd, kMaxBody)));
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memory_file(orvex::fuzz::bytes_of(data, size));
    for (std::size_t read = 0;; ++read) {
        FUZZ_CHECK(read <= size / 4);  // each message takes at least its 4-byte length
        const orvex::host::ReadResult result = orvex::host::read_message(fd, kMaxBody);
        if (std::holds_alternative<EndOfInput>(result)) {
            break;
        }
        if (const HostError* error = std::get_if<HostError>(&result)) {
            // Regular input never fails to read.
            FUZZ_CHECK(*error == HostError::short_body || *error == HostError::bad_json);
            break;
        }
        if (std::holds_alternative<Refusal>(result)) {
            continue;  // read past: the next message follows
        }
        check_echo(std::get<nlohmann::ordered_json>(result));
    }
    ::close(fd);
    return 0;
}
