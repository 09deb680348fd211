// The cancel question of the thread's revocation checks: one per thread, so
// that a window's worker stops its own checks and no other thread's.
#include "librarysettings.h"
#include "trevel_revocation.h"

namespace trevel {
namespace {

thread_local const std::function<bool()>* current = nullptr;

} // namespace

RevocationCancel::RevocationCancel(std::function<bool()> asked)
    : cancelled(std::move(asked)), outer(current)
{
    current = &cancelled;
}

RevocationCancel::~RevocationCancel()
{
    current = outer;
}

bool revocationCancelled()
{
    return current != nullptr && *current && (*current)();
}

} // namespace trevel
