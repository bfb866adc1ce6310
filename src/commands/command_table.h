#pragma once
// The whole command surface of the core: every module registers its own commands here. This is the
// one place above all the modules; the host is handed the table by the program.
#include "lib/dispatcher.h"

namespace commands {

const lib::CommandTable& command_table();

}  // namespace commands
