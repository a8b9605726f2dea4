/*
 * Makes fixture files on the host: PE executables built from resource scripts, and plain files
 * with a chosen modification time. A versioned executable starts as a generated script, is
 * compiled and linked once per version and name, and is then copied from a cache folder to the
 * path the caller gave. The cache is shared by the whole process behind a mutex.
 */
#include "support/ProductBuild.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>

namespace fs = std::filesystem;

namespace TestSupport
{
namespace
{
// The version goes in unquoted, so it needs the comma form, such as 24,1,3,0. The product name is
// placed between quotes as it is, so it must not hold a quote itself.
std::string VersionScript(const std::string& fileVersion, const std::string& product)
{
    std::string script = "1 VERSIONINFO\nFILEVERSION " + fileVersion + "\nPRODUCTVERSION " + fileVersion +
                         "\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n  BLOCK \"040904B0\"\n  BEGIN\n"
                         "   VALUE \"CompanyName\", \"Halvor\"\n";
    if (!product.empty())
        script += "   VALUE \"ProductName\", \"" + product + "\"\n";
    return script + "  END\n END\n BLOCK \"VarFileInfo\"\n BEGIN\n  VALUE \"Translation\", 0x409, 1200\n END\nEND\n";
}
} // namespace

bool MakePeExe(const std::string& hostPath, const std::string& script)
{
    const std::string rc = hostPath + ".rc";
    const std::string object = hostPath + ".o";
    fs::create_directories(fs::path(hostPath).parent_path());
    WriteHostFile(rc, script);
    const auto res =
        RunProgram({"/usr/bin/x86_64-w64-mingw32-windres", "--preprocessor=cpp", rc, "-O", "coff", "-o", object});
    if (res.ExitCode != 0)
    {
        ADD_FAILURE() << res.Out << res.Err;
        return false;
    }
    // The resource object is the sole input, so there is no code to enter, hence the zero entry
    // point: the result carries resources and is not meant to run.
    const auto link = RunProgram({"/usr/bin/x86_64-w64-mingw32-ld", "-o", hostPath, object, "--entry=0",
                                  "--subsystem=windows"});
    if (link.ExitCode != 0)
    {
        ADD_FAILURE() << link.Out << link.Err;
        return false;
    }
    return true;
}

bool MakeVersionedExe(const std::string& hostPath, const std::string& fileVersion, const std::string& productName)
{
    // One build per version and name in the process: the tools take a while.
    static std::mutex lock;
    static std::map<std::string, std::string> made;
    // The folder goes with the process that made it (not with a forked child).
    struct Cache
    {
        const pid_t owner = ::getpid();
        const std::string folder = MakeTempDir("orvane-pe");
        ~Cache()
        {
            if (::getpid() == owner)
                RemoveTree(folder);
        }
    };
    static const Cache kept;
    const std::string& cache = kept.folder;
    // Held through build and copy, so two threads asking for the same version cannot both build
    // it.
    std::lock_guard<std::mutex> guard(lock);
    const std::string key = fileVersion + "|" + productName;
    auto found = made.find(key);
    if (found == made.end())
    {
        // Named by the count of finished builds: 0.exe, then 1.exe. A failed build adds no entry,
        // so the next attempt writes over the same name.
        const std::string exe = cache + "/" + std::to_string(made.size()) + ".exe";
        if (!MakePeExe(exe, VersionScript(fileVersion, productName)))
            return false;
        found = made.emplace(key, exe).first;
    }
    fs::create_directories(fs::path(hostPath).parent_path());
    fs::copy_file(found->second, hostPath, fs::copy_options::overwrite_existing);
    return true;
}

void SetModifiedTime(const std::string& hostPath, std::int64_t modifiedSeconds)
{
    const timespec times[2] = {{static_cast<time_t>(modifiedSeconds), 0}, {static_cast<time_t>(modifiedSeconds), 0}};
    // ASSERT_EQ returns from this function alone, so the caller carries on after a failure.
    ASSERT_EQ(::utimensat(AT_FDCWD, hostPath.c_str(), times, 0), 0) << hostPath;
}

void WriteFileAt(const std::string& hostPath, const std::string& content, std::int64_t modifiedSeconds)
{
    fs::create_directories(fs::path(hostPath).parent_path());
    WriteHostFile(hostPath, content);
    // Must follow the write, which would itself set the time to now.
    SetModifiedTime(hostPath, modifiedSeconds);
}
} // namespace TestSupport
