// The GUI program's entry: the arguments without the program's own name go to the shell.
#include <string>
#include <vector>

#include "app/shell/app.hpp"

int main(int argc, char** argv) {
    return orvex::app::main(std::vector<std::string>(argv + 1, argv + argc));
}
