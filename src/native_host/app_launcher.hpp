#pragma once
// Starting the GUI program from the host's own folder when nobody listens on its channel.
#include <filesystem>

namespace orvex::host {

inline constexpr const char* kAppExecutable = "OrvexDownloadManager";
inline constexpr const char* kAppStartArgument = "--tray";

// The folder of the running executable.
std::filesystem::path own_folder();

// Starts "OrvexDownloadManager --tray" from the host's folder when that file exists: in a new
// session, its standard streams on /dev/null, inheriting no other descriptor, and not waited
// for. The program is started through a short-lived intermediate child that the host reaps at
// once, so it is never the host's child and never left as a zombie.
void start_app();

}  // namespace orvex::host
