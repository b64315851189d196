#pragma once
// A manager in a folder of its own, for the tests and the benchmarks: the database, the cookie
// key and the downloads live in a temporary folder that goes with the sandbox.
#include <filesystem>
#include <memory>

#include "core/manager/calendar_clock.hpp"
#include "core/manager/manager.hpp"
#include "temp_dir.hpp"

namespace orvex::test {

class ManagerSandbox {
  public:
    // The managers run on `clock`, or on the machine's clocks when it is null.
    explicit ManagerSandbox(std::shared_ptr<const Clock> clock = nullptr);

    const std::filesystem::path& root() const { return root_.path(); }
    std::filesystem::path db_path() const { return root_ / "orvexdm.db"; }
    std::filesystem::path key_path() const { return root_ / "config" / "cookie.key"; }
    std::filesystem::path downloads() const { return root_ / "downloads"; }

    // What make() opens the database with, for a test that opens it itself.
    ManagerOptions options() const;
    // A manager on this folder whose downloads go straight into downloads(), without a folder
    // per category. A database that already sends them there keeps its settings, as at the
    // program's next start.
    std::unique_ptr<Manager> make() const;

  private:
    TempDir root_;
    std::shared_ptr<const Clock> clock_;
};

}  // namespace orvex::test
