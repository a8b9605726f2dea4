// Release channel and self-update. The release check comes with the
// service-content loader; until then no newer build is ever found, so nothing
// is downloaded or deployed.
#include "CoreSystems/CoreSystem.h"

bool CoreSystem::CheckReleaseMeta() { return false; }

bool CoreSystem::DownloadSelfUpdate() { return false; }
