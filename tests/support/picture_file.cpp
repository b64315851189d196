#include "picture_file.hpp"

#include <QString>
#include <iostream>

namespace orvex::test {

bool save_picture(const QPixmap& picture, const std::filesystem::path& file) {
    if (!picture.save(QString::fromStdString(file.string()))) {
        std::cerr << "could not write " << file.string() << "\n";
        return false;
    }
    std::cout << file.string() << "\n";
    return true;
}

}  // namespace orvex::test
