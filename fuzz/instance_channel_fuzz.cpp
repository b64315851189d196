// The instance channel's line handling: bytes written to the running instance's socket, in pieces
// of any size, reach the handler as exactly the lines that are JSON, in order; every other line
// is logged as a bad message and dropped (a ping is answered instead), and the connection stays
// usable.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>

#include "app/ipc/channel.hpp"
#include "app/ipc/socket_path.hpp"
#include "core/log/log.hpp"
#include "fuzz_check.hpp"

namespace {

struct BadMessageCount : orvex::LogHandler {
    std::size_t count = 0;
    void handle(const orvex::LogRecord& record) override {
        if (record.logger == "orvexdm.ipc") {
            ++count;
        }
    }
};

struct Channel {
    std::string runtime_dir;
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<orvex::ipc::Server> server;
    std::unique_ptr<QLocalSocket> client;
    std::vector<nlohmann::json> received;
    std::shared_ptr<BadMessageCount> bad = std::make_shared<BadMessageCount>();
    std::int64_t round = 0;

    Channel() {
        // A runtime folder of its own, so that no running instance's socket is touched.
        std::string pattern = "/tmp/orvex-fuzz-ipc-XXXXXX";
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        runtime_dir = pattern;
        ::setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
        static int argc = 1;
        static char name[] = "instance_channel_fuzz";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        orvex::add_log_handler(bad);
        server = std::make_unique<orvex::ipc::Server>(
            [this](const nlohmann::json& message) { received.push_back(message); });
        FUZZ_CHECK(server->listen());
        client = std::make_unique<QLocalSocket>();
        client->connectToServer(QString::fromStdString(orvex::ipc::socket_path().string()));
        FUZZ_CHECK(client->waitForConnected(5000));
    }

    void write(std::string_view bytes) {
        if (bytes.empty()) {
            return;
        }
        client->write(bytes.data(), static_cast<qint64>(bytes.size()));
        client->flush();
        QCoreApplication::processEvents();
    }

    // Runs the event loop until `done` holds; a message that never arrives is a failure.
    template <class Done>
    void wait_until(Done done) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            FUZZ_CHECK(clock.elapsed() < 10000);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
};

// A ping is answered on its connection and never reaches the handler.
bool is_ping(const nlohmann::json& message) {
    return message.is_object() && message.contains("cmd") && message["cmd"] == "ping";
}

Channel& channel() {
    static Channel instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Channel& ch = channel();
    ch.received.clear();
    ch.bad->count = 0;
    std::string_view input = orvex::fuzz::bytes_of(data, size);
    // The first byte picks where the bytes are cut in two writes.
    std::size_t cut = 0;
    if (!input.empty()) {
        cut = static_cast<unsigned char>(input.front());
        input.remove_prefix(1);
        cut = input.empty() ? 0 : cut % (input.size() + 1);
    }
    // The input's last line is ended, then a marker message closes this round.
    const nlohmann::json marker = {{"fuzz_round", ++ch.round}};
    const std::string stream = std::string(input) + "\n" + marker.dump() + "\n";

    std::vector<nlohmann::json> expected;
    std::size_t expected_bad = 0;
    for (std::size_t start = 0; start < stream.size();) {
        const std::size_t end = stream.find('\n', start);
        const auto value = nlohmann::json::parse(
            stream.begin() + static_cast<std::ptrdiff_t>(start),
            stream.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
        if (value.is_discarded()) {
            ++expected_bad;
        } else if (!is_ping(value)) {
            expected.push_back(value);
        }
        start = end + 1;
    }

    ch.write(std::string_view(stream).substr(0, cut));
    ch.write(std::string_view(stream).substr(cut));
    ch.wait_until([&] { return !ch.received.empty() && ch.received.back() == marker; });
    FUZZ_CHECK(ch.client->state() == QLocalSocket::ConnectedState);
    FUZZ_CHECK(ch.received == expected);
    FUZZ_CHECK(ch.bad->count == expected_bad);
    return 0;
}
