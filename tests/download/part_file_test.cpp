#include "DownloadSystem/FileSystem.h"
#include "DownloadSystem/PartFile.h"
#include "System/Crc32.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using PartFileTest = TestSupport::PlatformRootTest;

std::string Pattern(std::size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7 % 251);
    return bytes;
}

// Part files share their write buffers, one after the other: each file must hold exactly its
// own bytes, whatever the earlier one left in the buffer, and the read-back CRC (which shares
// the blocks too) must match. The sizes cross the buffer's end in small and large writes.
TEST_F(PartFileTest, EachFileHoldsExactlyItsOwnBytes)
{
    struct Case
    {
        std::size_t size;
        std::size_t writeSize;
    };
    const Case cases[] = {{PartFile::BufferSize + 4096 + 13, 1024}, // the previous file's bytes are all in the buffer
                          {10, 1024},
                          {0, 1024},
                          {3 * PartFile::BufferSize + 5, PartFile::BufferSize + 1},
                          {PartFile::BufferSize, 4096}};
    std::filesystem::create_directories(root.HostPath("C:\\parts"));
    char seed = 'a';
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " in writes of " << c.writeSize);
        const std::string bytes = Pattern(c.size, seed++);
        PartFile file;
        ASSERT_TRUE(file.Create(L"C:\\parts\\p.001"));
        for (std::size_t at = 0; at < bytes.size(); at += c.writeSize)
            ASSERT_TRUE(file.Write(bytes.data() + at, std::min(c.writeSize, bytes.size() - at)));
        ASSERT_TRUE(file.Close());
        EXPECT_EQ(TestSupport::ReadHostFile(root.HostPath("C:\\parts\\p.001")), bytes);

        std::uint32_t crc = 0;
        std::uint64_t read = 0;
        ASSERT_TRUE(ComputeFileCrc32(L"C:\\parts\\p.001", crc, read));
        EXPECT_EQ(read, bytes.size());
        EXPECT_EQ(crc, ComputeCrc32(bytes.data(), bytes.size(), 0));
    }
}
} // namespace
