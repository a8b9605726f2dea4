#pragma once
// A small helper process for work that must outlive the program or run apart
// from it: the steps of a command plan (self-update deployment, scheduled
// self-delete) and detached starts ("open", "start"). It is this same
// executable started again with a marker argument; the marker is recognised
// before main runs, and the helper ends without reaching it.
//
// The helper runs in a session of its own, with standard streams on /dev/null
// and no descriptor of ours except a process descriptor of the caller, so a
// plan's pause can wait until the caller has really ended. The caller waits
// only for the short-lived first helper process, which hands the work to a
// second one and exits: nothing is left as a zombie, nothing is awaited.

#include "Platform/CommandInterpreter.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace Platform
{
// Runs the plan's steps in a detached helper. False (last error set) when the
// helper could not be started.
bool RunPlanDetached(const CommandPlan& plan);

// Starts argv (host program first) detached; with runAsUser, the program runs
// under that user id, group id and the user's groups (HOME, USER and LOGNAME
// set for that user).
struct DetachedUser
{
    bool Switch = false;
    uid_t UserId = 0;
    gid_t GroupId = 0;
};
bool StartDetached(const std::vector<std::string>& argv, const DetachedUser& user);
} // namespace Platform
