// Feeds arbitrary bytes to the INI reader and the merge writer's line builder.
#include "System/IniFile.h"
#include "System/IniGenerator.h"
#include "System/IniParser.h"
#include "System/IniReader.h"

#include "ScratchFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{
// Parses arbitrary bytes as one INI line and as a whole file, then changes the document it read
// and merges it back, aborting on a failed read or an empty result. One scratch file, made on
// first use and deleted at exit, serves each input in turn, because the reader is given a path and
// not a buffer.
std::string ScratchFile()
{
    static const std::string path = [] {
        char dir[] = "/tmp/ini-fuzz-XXXXXX";
        if (::mkdtemp(dir) == nullptr)
            std::abort();
        static std::string folder = dir;
        std::atexit([] {
            ::unlink((folder + "/input.ini").c_str());
            ::rmdir(folder.c_str());
        });
        return folder + "/input.ini";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string name;
    std::string value;
    IniParser::ParseLine(std::string(reinterpret_cast<const char*>(data), size), name, value);

    const std::string path = ScratchFile();
    WriteScratchFile(path, data, size);
    IniReader reader(path, true);
    IniDocument stored;
    if (!reader.ReadDocument(stored))
        std::abort();

    // Merge a changed copy back into the lines: a value changed, a key removed, one added.
    IniDocument changed = stored;
    for (auto& entry : changed)
    {
        for (auto& key : entry.second)
            key.second += "x";
        // The size check keeps a section from losing its only key. The removal waits until the
        // inner loop is done, so it cannot disturb that iteration.
        if (entry.second.Size() > 1)
            entry.second.Remove(entry.second.begin()->first);
    }
    if (changed.Size() > 1)
        changed.Remove(changed.begin()->first);
    changed.GetOrAddSection("fuzz").GetOrAddValue("key") = "value";
    // Taken from the input's size, so both layouts get tried.
    const bool pretty = size % 2 == 0;
    const auto lines = IniFile::MergeLines(*reader.GetKeptLines(), changed, stored, pretty);
    const std::string composed = IniGenerator::ComposeDocument(changed, pretty);
    if (lines.empty() || composed.empty())
        std::abort();
    return 0;
}
