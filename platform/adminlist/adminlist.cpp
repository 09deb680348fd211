#include "adminlist/adminlist.h"

#include <cstdlib>
#include <sys/stat.h>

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
    // A folder or a broken link there is not a list: the shipped one serves.
    if (::stat((admin + "/caCertsList").c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return admin;
    return dataFolder;
}

} // namespace adminlist
