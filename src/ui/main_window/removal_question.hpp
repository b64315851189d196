#pragma once
// The question asked before downloads leave the list, saying what happens to their files.
#include <vector>

#include <QString>

#include "core/manager/item.hpp"

namespace orvex::ui {

// For `items` (at least one): with `with_files`, how many downloads and how many bytes of files
// are deleted; otherwise whether finished files stay on the disk, unfinished downloads lose their
// partial data, or both.
QString removal_question(const std::vector<Item>& items, bool with_files);

}  // namespace orvex::ui
