#pragma once
// Choosing a destination path in a folder that no file, folder or download is using.
#include <functional>
#include <string>

namespace orvex {

// Says whether a full path is already reserved by someone other than the file system.
using PathTaken = std::function<bool(const std::string&)>;

// `directory` joined with `name`, or with "stem (N)extension" for the first N = 1, 2, ... whose
// path is free: nothing exists there (file, folder or link), none of a download's companion files
// ("<path>.orvexpart", "<path>.orvexmeta", "<path>.orvexmeta.tmp") exists, and `taken` (when
// given) does not claim it. The stem is cut (by
// whole characters) where needed so that every name tried, counter included, stays within
// kMaxNameBytes.
std::string unique_path(const std::string& directory, const std::string& name,
                        const PathTaken& taken = {});

}  // namespace orvex
