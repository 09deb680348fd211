#include "adminlist/adminlist.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace adminlist {

std::string adminFolder()
{
    const char* chosen = std::getenv("VAKI_ADMIN_DIR");
    return chosen != nullptr && *chosen != '\0' ? chosen : VAKI_ADMIN_DIR;
}

std::string caListFolder(const std::string& dataFolder)
{
    const std::string admin = adminFolder();
    struct stat info
    {
    };
    // A folder, a broken link or a file this user may not read is no list
    // for them: the shipped one serves (the per-user refresh would otherwise
    // drop the user's copy at every start and copy nothing).
    const std::string list = admin + "/caCertsList";
    if (::stat(list.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(list.c_str(), R_OK) == 0)
        return admin;
    return dataFolder;
}

} // namespace adminlist
