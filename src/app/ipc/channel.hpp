#pragma once
// The instance channel: other processes write JSON objects, one per line, into a local socket on
// which the running program listens. Used for the single-instance handshake and by the browser
// host. Only {"cmd": "ping"} gets an answer, on the same connection: the line
// {"version": "<the program's version>"}; it never reaches the handler.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>

#include <QByteArray>
#include <QObject>

#include <nlohmann/json.hpp>

class QLocalServer;
class QLocalSocket;

namespace orvex::ipc {

// The longest line (without its line feed) the server takes; a longer one is dropped whole, and
// the connection goes on with the next line. The browser host answers {"ok": false} to a request
// that would be longer, so the two must stay equal (host::kMaxLineBytes; a test compares them).
inline constexpr std::size_t kMaxLineBytes = 1 << 20;

// Writes `message` as one UTF-8 line to the running instance. Keeps trying to connect for
// `timeout`; true when a server took the connection and the bytes were handed over (nothing
// comes back, so this says nothing about what the server made of them).
bool send(const nlohmann::ordered_json& message,
          std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

// Listens on the socket, answers pings, and hands every other message, on the GUI thread and in
// arrival order, to the handler. Each message reaches the handler through a queued call, never from
// inside the socket's own signal handlers: the handler may open a modal dialog, during which the
// sending connection closes and is deleted.
class Server : public QObject {
    Q_OBJECT

  public:
    using Handler = std::function<void(const nlohmann::json& message)>;

    explicit Server(Handler handler, QObject* parent = nullptr);
    ~Server() override;

    // Removes a stale socket of the name and listens; true when listening.
    bool listen();

  private:
    void accept();
    void read(QLocalSocket* socket);
    void closed(QLocalSocket* socket);
    // `socket` is the connection the line came on; null once it has closed.
    void deliver(const QByteArray& line, QLocalSocket* socket);

    // The line a connection is in the middle of; once it has grown past kMaxLineBytes, only
    // the fact that it is overlong is kept until its line feed.
    struct PartLine {
        QByteArray bytes;
        bool overlong = false;
    };

    Handler handler_;
    QLocalServer* server_;
    std::map<QLocalSocket*, PartLine> lines_;
};

}  // namespace orvex::ipc
