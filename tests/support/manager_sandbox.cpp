/*
 * Builds managers whose database, seal key and downloads all live under the sandbox's temporary
 * folder, passing on the injected clock only when one was given.
 */
#include "manager_sandbox.hpp"

#include <string>
#include <utility>

namespace orvex::test {

ManagerSandbox::ManagerSandbox(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)) {
    std::filesystem::create_directories(downloads());
}

ManagerOptions ManagerSandbox::options() const {
    ManagerOptions options;
    if (clock_) {
        options.clock = clock_;
    }
    options.seal_key_path = key_path();
    return options;
}

std::unique_ptr<Manager> ManagerSandbox::make() const {
    auto manager = std::make_unique<Manager>(db_path(), options());
    // Only a database not already pointing at downloads() is rewritten, so a reopened one keeps
    // its category-folder choice.
    if (manager->setting("default_dir") != downloads().string()) {
        manager->set_setting("default_dir", downloads().string());
        manager->set_setting("use_category_dirs", false);
    }
    return manager;
}

}  // namespace orvex::test
