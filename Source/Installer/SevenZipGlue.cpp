// What the archive library expects of the program that links it: its
// interface identifiers defined once, and the module folder its update
// driver asks for (used only for self-extracting modules, which the program
// never makes).
#include "Common/MyInitGuid.h"

#include "Common/MyString.h"
#include "Windows/DLL.h"
#include "7zip/ICoder.h"
#include "7zip/IPassword.h"
#include "7zip/IProgress.h"
#include "7zip/IStream.h"
#include "7zip/Archive/IArchive.h"
#include "7zip/UI/Common/IFileExtractCallback.h"

namespace NWindows
{
namespace NDLL
{
FString GetModuleDirPrefix()
{
    return FString("./");
}
} // namespace NDLL
} // namespace NWindows
