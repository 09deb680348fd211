// One file of a signing batch through the engine, on the signing worker's
// thread, in the batch's logged-in session: what it wrote, or why not, in
// the holder's words.
#pragma once

#include <functional>

#include "signedfiles/signingworker.h"

namespace signedfiles {

// Whether the failure of a task with error number `rv` means the device is
// gone (taken out of the reader mid-way): the rest of the batch cannot be
// signed either.
bool deviceGone(const QByteArray& reader, unsigned long slot, unsigned long rv);

// The Italian reason given for each file once the device is gone.
QString deviceGoneReason();

struct TaskRun
{
    TaskResult result;
    unsigned long rv = 0; // the engine's error number when it failed
};

// Runs `task` with `key`. A Sign or SignDetached whose output exists is
// refused unless the task says to replace it (the engine then puts the new
// file in its place in one rename).
TaskRun runTask(const SigningTask& task, const SigningKey& key);

} // namespace signedfiles
