#pragma once
// An error answer of the remote-control interface. Clients written for aria2 read `code`: 1 for
// every refused call (an unknown method, bad parameters, a wrong token), and the JSON-RPC codes
// for texts that are no request at all.
#include <stdexcept>
#include <string>

namespace orvex::rpc {

inline constexpr int kFaultRefused = 1;
inline constexpr int kFaultParse = -32700;
inline constexpr int kFaultInvalidRequest = -32600;

// The message of a call with a wrong or missing token; clients compare it as it is.
inline constexpr const char* kUnauthorized = "Unauthorized";

class RpcFault : public std::runtime_error {
  public:
    explicit RpcFault(const std::string& message, int code = kFaultRefused)
        : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

  private:
    int code_;
};

}  // namespace orvex::rpc
