#pragma once
// A test-only way to end the process abruptly at a named point of long file
// work, so tests can show that an interrupted run loses nothing. Inert unless
// the platform configuration names the point:
//
//   [testing]
//   kill_point = update.apply.modified#2    the process kills itself (SIGKILL)
//                                            at the 2nd pass of that point
//                                            ("#N" omitted: the 1st)

namespace Platform
{
// Ends the process at once when this is the configured point and pass.
void KillPoint(const char* name);
// Whether the configuration names this point at all (for steps that only a
// kill test splits up).
bool KillPointArmed(const char* name);
} // namespace Platform
