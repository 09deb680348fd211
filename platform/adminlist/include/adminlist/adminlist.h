// The administrator's folder (/etc/vaki on an installed system) and the
// caCertsList in force: the administrator's imported one when it is there,
// else the one shipped in the data folder. A package upgrade replaces the
// shipped list only, so an imported list stays in force across upgrades.
#pragma once

#include <string>

namespace adminlist {

// VAKI_ADMIN_DIR from the environment when set and not empty (the tests
// point it at a folder of their own), else the folder built in.
std::string adminFolder();

// The folder whose caCertsList is in force: the administrator's when its
// caCertsList is a file this process can read, else `dataFolder`.
std::string caListFolder(const std::string& dataFolder);

} // namespace adminlist
