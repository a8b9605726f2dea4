/*
 * Checks that a byte buffer keeps three states apart: no block, a zero-size block and a filled
 * one. Contents are built by appending, then copied, moved, assigned, freed or loaded from a file,
 * and compared as strings through one helper. The file tests use a temporary drive C on the host,
 * so Windows paths lead to files they wrote themselves.
 */
#include "System/Hvr_Buffer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Gives an empty string both for no block and for a zero-size block, so tests that must tell these
// apart look at GetData(). The explicit length keeps NUL bytes in the result.
std::string Bytes(const Hvr_Buffer& buffer)
{
    return buffer.GetData() == nullptr ? std::string()
                                       : std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

TEST(Hvr_Buffer, ZeroSizeHoldsNoBlock)
{
    for (bool zeroFill : {false, true})
    {
        Hvr_Buffer buffer(0, zeroFill);
        EXPECT_EQ(buffer.GetData(), nullptr);
        EXPECT_EQ(buffer.GetSize(), 0u);
        // With no block behind the buffer, Zero and Free must do nothing.
        buffer.Zero();
        buffer.Free();
        EXPECT_EQ(buffer.GetSize(), 0u);
    }
    Hvr_Buffer zeroed(5, true);
    EXPECT_EQ(Bytes(zeroed), std::string(5, '\0'));
}

TEST(Hvr_Buffer, AppendsGrowInOrder)
{
    Hvr_Buffer buffer;
    buffer.AppendString("abc");
    const std::uint8_t three[] = {1, 2, 3};
    buffer.AppendBytes(three, sizeof three);
    EXPECT_EQ(Bytes(buffer), std::string("abc\x01\x02\x03", 6));

    Hvr_Buffer other;
    other.AppendString("xy");
    buffer.AppendBuffer(other);
    buffer.AppendBuffer(buffer); // from itself: the source moves while growing
    // 3 + 3 + 2 bytes make 8, and appending the buffer to itself doubles them to 16.
    EXPECT_EQ(Bytes(buffer), std::string("abc\x01\x02\x03xyabc\x01\x02\x03xy", 16));

    Hvr_Buffer empty;
    empty.AppendString("");
    EXPECT_NE(empty.GetData(), nullptr) << "appending nothing to an empty buffer makes a zero-size block";
    EXPECT_EQ(empty.GetSize(), 0u);
    empty.AppendString("");
    empty.AppendBytes(nullptr, 0);
    empty.AppendString("z");
    EXPECT_EQ(Bytes(empty), "z");
}

TEST(Hvr_Buffer, CopiesAreDeepAndUnnamed)
{
    Hvr_Buffer original;
    original.AppendString("payload");
    original.SetName(L"/core/logo.png");
    Hvr_Buffer copy = Hvr_Buffer::CopyConstruct(original);
    EXPECT_EQ(Bytes(copy), "payload");
    EXPECT_EQ(copy.GetName(), L"");
    EXPECT_NE(copy.GetData(), original.GetData());
    copy.Zero();
    EXPECT_EQ(Bytes(original), "payload");

    EXPECT_EQ(Hvr_Buffer::CopyConstruct(Hvr_Buffer()).GetData(), nullptr);

    Hvr_Buffer moved(std::move(original));
    EXPECT_EQ(Bytes(moved), "payload");
    EXPECT_EQ(moved.GetName(), L"/core/logo.png");
    EXPECT_EQ(original.GetData(), nullptr);
    EXPECT_EQ(original.GetSize(), 0u);
}

TEST(Hvr_Buffer, AssignAndSetNameKeepWhatTheyMustNotTouch)
{
    Hvr_Buffer target;
    target.AppendString("keep");
    target.SetName(L"target");
    // Assigning a buffer without a block leaves the target's bytes alone instead of emptying it.
    target.Assign(Hvr_Buffer());
    EXPECT_EQ(Bytes(target), "keep");

    Hvr_Buffer source;
    source.AppendString("replacement");
    source.SetName(L"source");
    target.Assign(source);
    EXPECT_EQ(Bytes(target), "replacement");
    EXPECT_EQ(target.GetName(), L"target");
    target.Assign(target);
    EXPECT_EQ(Bytes(target), "replacement");

    // An empty name is ignored, so a name once set cannot be cleared this way.
    target.SetName(L"");
    EXPECT_EQ(target.GetName(), L"target");

    target.Allocate(3);
    EXPECT_EQ(target.GetSize(), 3u);
    ASSERT_NE(target.GetData(), nullptr);
    target.Free();
    EXPECT_EQ(target.GetData(), nullptr);
    EXPECT_EQ(target.GetSize(), 0u);
}

class Hvr_BufferFileTest : public TestSupport::PlatformRootTest
{
};

TEST_F(Hvr_BufferFileTest, ConstructFromFile)
{
    std::string content(200000, '\0');
    // 7 is odd, so i * 7 runs through all 256 byte values before it repeats; NUL bytes are among
    // them.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    TestSupport::WriteHostFile(root.DriveC() + "/data.bin", content);
    TestSupport::WriteHostFile(root.DriveC() + "/empty.bin", "");

    const Hvr_Buffer whole = Hvr_Buffer::ConstructFromFile(L"C:\\DATA.bin");
    EXPECT_EQ(Bytes(whole), content);
    EXPECT_EQ(whole.GetName(), L"");

    // An empty file, a missing one and a folder end alike, with no block.
    for (const wchar_t* path : {L"C:\\empty.bin", L"C:\\missing.bin", L"C:\\"})
    {
        const Hvr_Buffer buffer = Hvr_Buffer::ConstructFromFile(path);
        EXPECT_EQ(buffer.GetData(), nullptr);
        EXPECT_EQ(buffer.GetSize(), 0u);
    }
}
} // namespace
