#include "System/ErrorLog.h"

int main(int, char**)
{
    ErrorLog::WinError("############ Downloadmanager ############", 0, __FILE__, __LINE__);
    ErrorLog::Info("============ Downloadmanager is now finished ============", __FILE__, __LINE__);
    return 0;
}
