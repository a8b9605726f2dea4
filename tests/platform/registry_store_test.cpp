// The file-backed registry store: value types and sizes, names without case, tree deletion,
// damaged store files, writers in several processes, and the administrator rule.

#include "Platform/Registry.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Platform;

namespace
{
// On Windows the second flag selects the 64-bit view of the registry instead of the redirected
// 32-bit one.
constexpr std::uint32_t AllAccess64 = KeyAllAccess | KeyWow64_64Key;
const std::wstring UninstallRoot = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Closes its handle at the end of the scope, also when a failed ASSERT leaves the test early. The
// open and create calls write straight into Handle, so one object may be passed again after a
// refused call, which leaves it null, but not after a successful one, whose handle would be
// overwritten without being closed. A copy would close the same handle twice.
struct OpenKey
{
    RegistryKeyHandle Handle = nullptr;
    ~OpenKey()
    {
        if (Handle)
            RegistryCloseKey(Handle);
    }
};

// Passing null for the data asks for the size in bytes and, if wanted, the type. A failed query is
// recorded as a test failure but does not stop the test.
std::uint32_t ValueSize(RegistryKeyHandle key, const std::wstring& name, std::uint32_t* type = nullptr)
{
    std::uint32_t size = 0;
    EXPECT_EQ(RegistryQueryValue(key, name, type, nullptr, &size), 0u);
    return size;
}

// Adds nothing but a suite name of its own to the shared fixture.
class RegistryStoreTest : public TestSupport::PlatformRootTest
{
};
} // namespace

TEST_F(RegistryStoreTest, ValuesKeepTypeAndTheSizesTheSystemReports)
{
    OpenKey key;
    bool created = false;
    ASSERT_EQ(RegistryCreateKey(RegistryRoot::LocalMachine, UninstallRoot + L"\\Orvane_24", AllAccess64, key.Handle,
                                &created),
              0u);
    EXPECT_TRUE(created);

    struct Case
    {
        std::wstring name;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
        // In bytes, and for strings with the two-byte terminator: "Orvane 2024" has 11 characters,
        // so (11 + 1) * 2 = 24, and "%ProgramFiles%" has 14, so (14 + 1) * 2 = 30.
        std::uint32_t size;
    };
    const std::vector<Case> cases = {
        {L"Empty", RegSz, EncodeRegistryString(L""), 2},
        {L"DisplayName", RegSz, EncodeRegistryString(L"Orvane 2024"), 24},
        {L"Astral", RegSz, EncodeRegistryString(L"\U0001F600"), 6}, // a surrogate pair and the terminator
        {L"Expand", RegExpandSz, EncodeRegistryString(L"%ProgramFiles%"), 30},
        {L"NoModify", RegDword, {1, 0, 0, 0}, 4},
    };
    for (const auto& c : cases)
        ASSERT_EQ(RegistrySetValue(key.Handle, c.name, c.type, c.data.data(), static_cast<std::uint32_t>(c.data.size())),
                  0u);

    // Reads back through a second handle, opened under another spelling while the first is still
    // open, so the values must be visible beyond the handle that wrote them.
    OpenKey reopened;
    ASSERT_EQ(RegistryOpenKey(RegistryRoot::LocalMachine, UninstallRoot + L"\\orvane_24", KeyRead, reopened.Handle), 0u);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        std::uint32_t type = 0;
        EXPECT_EQ(ValueSize(reopened.Handle, c.name, &type), c.size);
        EXPECT_EQ(type, c.type);
        std::vector<std::uint8_t> data(c.size);
        // Works both ways: the room in the buffer going in, the bytes of the value coming out. The
        // comparison below also shows that %ProgramFiles% is returned as stored and not expanded.
        std::uint32_t size = c.size;
        ASSERT_EQ(RegistryQueryValue(reopened.Handle, c.name, &type, data.data(), &size), 0u);
        EXPECT_EQ(data, c.data);
    }
    // The count is in UTF-16 units without the terminator: one for a, two for the surrogate pair,
    // one for b. The encoded bytes are a temporary, which lives until the end of the full
    // expression and so through the decoding.
    EXPECT_EQ(DecodeRegistryString(EncodeRegistryString(L"a\U0001F600b").data(), 4), L"a\U0001F600b");
}

TEST_F(RegistryStoreTest, KeyAndValueNamesIgnoreCaseAndKeepTheirFirstSpelling)
{
    OpenKey key;
    ASSERT_EQ(RegistryCreateKey(RegistryRoot::LocalMachine, L"Software\\Orvane", AllAccess64, key.Handle), 0u);
    auto text = EncodeRegistryString(L"first");
    // "first" takes (5 + 1) * 2 = 12 bytes and "second" 14, so the size read later tells which of
    // the two writes is stored.
    ASSERT_EQ(RegistrySetValue(key.Handle, L"InstallLocation", RegSz, text.data(), 12), 0u);
    text = EncodeRegistryString(L"second");
    // Must replace the data of the existing value, not add a second value that differs in case.
    ASSERT_EQ(RegistrySetValue(key.Handle, L"INSTALLLOCATION", RegSz, text.data(), 14), 0u);

    OpenKey other;
    // Starts as true so that the expected false has to be written by the call.
    bool created = true;
    // Leading, doubled and trailing backslashes must not count as parts of the name, or this would
    // make a new key.
    ASSERT_EQ(RegistryCreateKey(RegistryRoot::LocalMachine, L"\\SOFTWARE\\\\orvane\\", AllAccess64, other.Handle,
                                &created),
              0u);
    EXPECT_FALSE(created);
    EXPECT_EQ(ValueSize(other.Handle, L"installlocation"), 14u);

    // Looks into the file itself, because a query ignores case and could not show which spelling
    // was kept.
    const std::string store = TestSupport::ReadHostFile(RegistryStoreFile(RegistryRoot::LocalMachine));
    EXPECT_NE(store.find("\"InstallLocation\""), std::string::npos);
    EXPECT_EQ(store.find("INSTALLLOCATION"), std::string::npos);
    EXPECT_EQ(RegistryStoreFile(RegistryRoot::LocalMachine), root.DriveC() + "/Windows/System32/config/HKLM.json");
}

TEST_F(RegistryStoreTest, NonAsciiNamesIgnoreCaseAsWindowsNamesDo)
{
    // A store written when only ASCII letters folded may hold two spellings of
    // one key ("Software\Ärger", "Software\ärger"): read, they are one key
    // with the values of both.
    {
        OpenKey made; // makes the store's folder
        ASSERT_EQ(RegistryCreateKey(RegistryRoot::LocalMachine, L"Software", AllAccess64, made.Handle), 0u);
    }
    // The bytes C3 84 and C3 A4 are UTF-8 for the capital and small letter. Data is written as
    // hexadecimal digits, two per byte: "6100" is 2 bytes and "620000000000" is 6. The different
    // lengths let the checks below tell the two values apart, and they show that the stored size
    // is reported as it is, even for a string without a terminator.
    TestSupport::WriteHostFile(RegistryStoreFile(RegistryRoot::LocalMachine),
                               "{\"format\":1,\"keys\":["
                               "{\"name\":\"Software\\\\\xC3\x84rger\",\"values\":[{\"name\":\"a\",\"type\":1,"
                               "\"data\":\"6100\"}]},"
                               "{\"name\":\"Software\\\\\xC3\xA4rger\",\"values\":[{\"name\":\"b\",\"type\":1,"
                               "\"data\":\"620000000000\"}]}]}");
    OpenKey key;
    // Opens with the capital spelling and must reach the values of both entries.
    ASSERT_EQ(RegistryOpenKey(RegistryRoot::LocalMachine, L"SOFTWARE\\\u00C4RGER", KeyAllAccess, key.Handle), 0u);
    EXPECT_EQ(ValueSize(key.Handle, L"A"), 2u);
    EXPECT_EQ(ValueSize(key.Handle, L"B"), 6u);

    // Greek and Cyrillic capitals match their small letters.
    const auto text = EncodeRegistryString(L"x");
    ASSERT_EQ(RegistrySetValue(key.Handle, L"\u03A9\u039C\u0416\u0423\u041A", RegSz, text.data(), 4), 0u);
    EXPECT_EQ(ValueSize(key.Handle, L"\u03C9\u03BC\u0436\u0443\u043A"), 4u);
    OpenKey greek;
    ASSERT_EQ(RegistryCreateKey(RegistryRoot::LocalMachine, L"Software\\\u0394\u03B5\u03BB\u03C4\u03B1", AllAccess64,
                                greek.Handle),
              0u);
    OpenKey same;
    bool created = true;
    // Each letter of the last name has the opposite case from the key made above, so folding that
    // missed one of them would create a second key.
    ASSERT_EQ(RegistryCreateKey(RegistryRoot::LocalMachine, L"software\\\u03B4\u0395\u039B\u03A4\u0391", AllAccess64,
                                same.Handle, &created),
              0u);
    EXPECT_FALSE(created);
}

TEST_F(RegistryStoreTest, QueryStatusesFollowTheSystem)
{
    OpenKey key;
    ASSERT_EQ(RegistryCreateKey(RegistryRoot::LocalMachine, L"Software\\Orvane", AllAccess64, key.Handle), 0u);
    // 200 characters and the terminator make 402 bytes, more than the 256 of the buffer below.
    const auto text = EncodeRegistryString(std::wstring(200, L'x'));
    ASSERT_EQ(RegistrySetValue(key.Handle, L"Long", RegSz, text.data(), static_cast<std::uint32_t>(text.size())), 0u);

    std::uint8_t small[256];
    std::uint32_t size = sizeof small;
    // A buffer that is too small still learns the size it needs, so a caller can allocate that
    // much and ask again.
    EXPECT_EQ(RegistryQueryValue(key.Handle, L"Long", nullptr, small, &size), RegistryStatusMoreData);
    EXPECT_EQ(size, 402u);
    // The call before left 402 here, which would claim more room than the buffer has.
    size = sizeof small;
    EXPECT_EQ(RegistryQueryValue(key.Handle, L"Missing", nullptr, small, &size), 2u);

    OpenKey missing;
    EXPECT_EQ(RegistryOpenKey(RegistryRoot::LocalMachine, L"Software\\Nothing", KeyRead, missing.Handle), 2u);
    // OpenKey closes a handle that is not null, so a failed open must leave it null.
    EXPECT_EQ(missing.Handle, nullptr);
    EXPECT_EQ(RegistryCloseKey(nullptr), 6u);

    OpenKey readOnly;
    ASSERT_EQ(RegistryOpenKey(RegistryRoot::LocalMachine, L"Software\\Orvane", KeyRead, readOnly.Handle), 0u);
    // The same process could write to this key a few lines above, so the refusal comes from the
    // rights asked for when this handle was opened.
    EXPECT_EQ(RegistrySetValue(readOnly.Handle, L"X", RegSz, text.data(), 2), 5u);
}

TEST_F(RegistryStoreTest, TreeDeleteRemovesTheKeyAndEverythingBelowItOnly)
{
    // OrvaneOther begins with the same text as Orvane but is a sibling, not a child. A delete that
    // compared the text without the separator after it would remove it too.
    for (const wchar_t* path : {L"Software\\Orvane\\A\\Deep", L"Software\\Orvane\\B", L"Software\\OrvaneOther"})
    {
        OpenKey key;
        ASSERT_EQ(RegistryCreateKey(RegistryRoot::LocalMachine, path, AllAccess64, key.Handle), 0u);
    }
    // Opened before the delete, so that the handle outlives its key.
    OpenKey held;
    ASSERT_EQ(RegistryOpenKey(RegistryRoot::LocalMachine, L"Software\\Orvane\\B", AllAccess64, held.Handle), 0u);

    EXPECT_EQ(RegistryDeleteTree(RegistryRoot::LocalMachine, L"software\\ORVANE"), 0u);
    for (const wchar_t* gone : {L"Software\\Orvane", L"Software\\Orvane\\A", L"Software\\Orvane\\A\\Deep"})
    {
        OpenKey key;
        EXPECT_EQ(RegistryOpenKey(RegistryRoot::LocalMachine, gone, KeyRead, key.Handle), 2u);
    }
    OpenKey sibling;
    EXPECT_EQ(RegistryOpenKey(RegistryRoot::LocalMachine, L"Software\\OrvaneOther", KeyRead, sibling.Handle), 0u);

    // A handle to a deleted key can no longer write: the value would vanish with nobody told.
    const auto text = EncodeRegistryString(L"x");
    EXPECT_EQ(RegistrySetValue(held.Handle, L"V", RegSz, text.data(), 4), RegistryStatusKeyDeleted);
    // Nothing is left to delete. This also shows that the refused write above did not bring the
    // key back.
    EXPECT_EQ(RegistryDeleteTree(RegistryRoot::LocalMachine, L"Software\\Orvane"), 2u);
}

TEST_F(RegistryStoreTest, ADamagedStoreIsReportedAndNeverOverwritten)
{
    const std::string file = RegistryStoreFile(RegistryRoot::LocalMachine);
    OpenKey first;
    // Gives a handle from before the damage, which the write in the loop needs because no key can
    // be opened afterwards.
    ASSERT_EQ(RegistryCreateKey(RegistryRoot::LocalMachine, L"Software\\Orvane", AllAccess64, first.Handle), 0u);

    // The first text breaks off in the middle. The second is binary and begins with a zero byte,
    // so its length of 9 is given explicitly, or the string would end up empty. The third is valid
    // JSON whose data is not hexadecimal, and the last is valid JSON with an array where the store
    // has an object.
    for (const std::string& damaged : {std::string("{\"format\":1,\"keys\":[{\"name\":"), std::string("\x00\x01garbage", 9),
                                      std::string("{\"format\":1,\"keys\":[{\"name\":\"K\",\"values\":[{\"name\":\"v\","
                                                  "\"type\":1,\"data\":\"zz\"}]}]}"),
                                      std::string("[]")})
    {
        TestSupport::WriteHostFile(file, damaged);
        OpenKey key;
        EXPECT_EQ(RegistryOpenKey(RegistryRoot::LocalMachine, L"Software\\Orvane", KeyRead, key.Handle),
                  RegistryStatusCorrupt);
        EXPECT_EQ(RegistryCreateKey(RegistryRoot::LocalMachine, L"Software\\New", AllAccess64, key.Handle),
                  RegistryStatusCorrupt);
        const auto text = EncodeRegistryString(L"x");
        EXPECT_EQ(RegistrySetValue(first.Handle, L"V", RegSz, text.data(), 4), RegistryStatusCorrupt);
        EXPECT_EQ(RegistryDeleteTree(RegistryRoot::LocalMachine, L"Software\\Orvane"), RegistryStatusCorrupt);
        // Compared byte for byte after open, create, set and delete. If one of them took the
        // damaged store for an empty one and wrote it back, the keys still in the file would be
        // lost.
        EXPECT_EQ(TestSupport::ReadHostFile(file), damaged);
    }
}

TEST_F(RegistryStoreTest, NonAdministratorsCannotOpenLocalMachineKeysForChange)
{
    OpenKey made;
    ASSERT_EQ(RegistryCreateKey(RegistryRoot::LocalMachine, L"Software\\Orvane", AllAccess64, made.Handle), 0u);
    // Takes the administrator right away within the running process, so the calls below are judged
    // by the new setting while the key made before remains.
    root.Configure({}, false);

    OpenKey key;
    EXPECT_EQ(RegistryOpenKey(RegistryRoot::LocalMachine, L"Software\\Orvane", AllAccess64, key.Handle), 5u);
    EXPECT_EQ(RegistryCreateKey(RegistryRoot::LocalMachine, L"Software\\Other", AllAccess64, key.Handle), 5u);
    EXPECT_EQ(RegistryDeleteTree(RegistryRoot::LocalMachine, L"Software\\Orvane"), 5u);
    EXPECT_EQ(key.Handle, nullptr);
    // Reading stays allowed. The handle can be reused here because the refused calls left it null.
    ASSERT_EQ(RegistryOpenKey(RegistryRoot::LocalMachine, L"Software\\Orvane", KeyRead, key.Handle), 0u);
    OpenKey existing;
    // Creating a key that exists amounts to opening it, so read access is enough. The absent key
    // below would have to be added to the store, which is refused although it too asks just for
    // reading.
    EXPECT_EQ(RegistryCreateKey(RegistryRoot::LocalMachine, L"Software\\Orvane", KeyRead, existing.Handle), 0u);
    OpenKey absent;
    EXPECT_EQ(RegistryCreateKey(RegistryRoot::LocalMachine, L"Software\\Absent", KeyRead, absent.Handle), 5u);
    // The user's own hive stays writable.
    OpenKey user;
    EXPECT_EQ(RegistryCreateKey(RegistryRoot::CurrentUser, L"Software\\Orvane", AllAccess64, user.Handle), 0u);
}

// Run by the next test as uid 65534 through setpriv, without an administrator override.
TEST(RegistryStoreChild, AsNobody)
{
    // In an ordinary run the checks below would fail, since the process may be root and the
    // parent's key is not there.
    if (!std::getenv("ORVANE_REGISTRY_CHILD"))
        GTEST_SKIP() << "runs only inside AsNobodyWithoutOverrideGetsAccessDenied";
    // Proves that the change of user took effect before the refusals are put down to it.
    ASSERT_NE(::geteuid(), 0u);
    OpenKey key;
    EXPECT_EQ(RegistryOpenKey(RegistryRoot::LocalMachine, UninstallRoot + L"\\Orvane_24", AllAccess64, key.Handle), 5u);
    EXPECT_EQ(RegistryCreateKey(RegistryRoot::LocalMachine, UninstallRoot + L"\\Orvane_25", AllAccess64, key.Handle), 5u);
    ASSERT_EQ(RegistryOpenKey(RegistryRoot::LocalMachine, UninstallRoot + L"\\Orvane_24", KeyRead, key.Handle), 0u);
    // The parent stored "O", one character and the terminator, which makes 4 bytes.
    EXPECT_EQ(ValueSize(key.Handle, L"DisplayName"), 4u);
}

TEST(RegistryStoreAsNobody, AsNobodyWithoutOverrideGetsAccessDenied)
{
    // The override is on while the parent makes the key, whatever user runs the tests.
    TestSupport::PlatformRoot root({}, true);
    OpenKey key;
    ASSERT_EQ(RegistryCreateKey(RegistryRoot::LocalMachine, UninstallRoot + L"\\Orvane_24", AllAccess64, key.Handle), 0u);
    const auto text = EncodeRegistryString(L"O");
    ASSERT_EQ(RegistrySetValue(key.Handle, L"DisplayName", RegSz, text.data(), 4), 0u);
    // Removes the override, so the child's rights follow from the user it really runs as.
    root.Configure({}, std::nullopt);

    const std::string copy = root.PrepareForNobody("registry_store_test", "/proc/self/exe");
    TestSupport::RunOptions options;
    options.AsNobody = true;
    options.ExtraEnv = {"ORVANE_REGISTRY_CHILD=1"};
    auto result = TestSupport::RunProgram({copy, "--gtest_filter=RegistryStoreChild.AsNobody"}, options);
    EXPECT_EQ(result.ExitCode, 0) << result.Out << result.Err;
    // A skipped test also exits with 0, but the summary would then count no passed test. This line
    // shows that the child's checks really ran.
    EXPECT_NE(result.Out.find("[  PASSED  ] 1 test"), std::string::npos) << result.Out;
    // Nothing was written by the refused run.
    EXPECT_EQ(TestSupport::ReadHostFile(RegistryStoreFile(RegistryRoot::LocalMachine)).find("Orvane_25"),
              std::string::npos);
}

TEST_F(RegistryStoreTest, WritersInSeveralProcessesLoseNothing)
{
    constexpr int Writers = 4;
    constexpr int KeysEach = 25;
    std::vector<pid_t> children;
    // Four processes add 25 keys apiece to one store file at the same time. A writer has to build
    // on what the others have stored in the meantime, or its write would drop their keys and the
    // count of 100 below would not be reached.
    for (int w = 0; w < Writers; ++w)
    {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child reports through its exit status alone. It leaves with _exit, so it does not
        // carry on as a second copy of the test run or flush output buffers copied from the
        // parent.
        if (pid == 0)
        {
            int failures = 0;
            for (int k = 0; k < KeysEach; ++k)
            {
                RegistryKeyHandle key = nullptr;
                std::wstring name = L"Software\\Load\\W" + std::to_wstring(w) + L"_" + std::to_wstring(k);
                if (RegistryCreateKey(RegistryRoot::LocalMachine, name, AllAccess64, key) != 0)
                {
                    ++failures;
                    continue;
                }
                const std::uint8_t one[4] = {static_cast<std::uint8_t>(k), 0, 0, 0};
                // The comparison binds tighter than +=, so this adds 0 or 1. A key fails at most
                // once, as a failed create skips the rest, and the largest count of 25 fits the 8
                // bits of an exit status.
                failures += RegistrySetValue(key, L"N", RegDword, one, 4) != 0;
                RegistryCloseKey(key);
            }
            ::_exit(failures);
        }
        children.push_back(pid);
    }
    // Waits for the writers before the store is read. WIFEXITED also catches a child that crashed,
    // whose exit status would mean nothing.
    for (pid_t pid : children)
    {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int w = 0; w < Writers; ++w)
        for (int k = 0; k < KeysEach; ++k)
        {
            OpenKey key;
            std::wstring name = L"Software\\Load\\W" + std::to_wstring(w) + L"_" + std::to_wstring(k);
            ASSERT_EQ(RegistryOpenKey(RegistryRoot::LocalMachine, name, KeyRead, key.Handle), 0u);
            std::uint8_t data[4] = {};
            std::uint32_t size = 4;
            ASSERT_EQ(RegistryQueryValue(key.Handle, L"N", nullptr, data, &size), 0u);
            // The number was stored with its low byte first, and k stays below 25, so the first
            // byte holds the whole value.
            EXPECT_EQ(data[0], k);
        }
}

TEST_F(RegistryStoreTest, AWriteThatCannotCompleteKeepsTheOldStore)
{
    OpenKey key;
    ASSERT_EQ(RegistryCreateKey(RegistryRoot::LocalMachine, L"Software\\Orvane", AllAccess64, key.Handle), 0u);
    const auto small = EncodeRegistryString(L"kept");
    ASSERT_EQ(RegistrySetValue(key.Handle, L"V", RegSz, small.data(), 10), 0u);
    const std::string file = RegistryStoreFile(RegistryRoot::LocalMachine);
    // The state that must survive the failed write, compared byte for byte at the end.
    const std::string before = TestSupport::ReadHostFile(file);

    // A child whose files may not grow past 64 KiB stands in for a full disk.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit applies to the child alone. SIGXFSZ is ignored first because by default it
        // would kill the process; with it ignored, the write past the limit fails with EFBIG and
        // the error can be handled.
        rlimit limit{65536, 65536};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // 100000 characters and the terminator are 200002 bytes, or 400004 hexadecimal digits in
        // the file, far beyond the limit of 65536.
        const auto big = EncodeRegistryString(std::wstring(100000, L'x'));
        // Becomes the exit code: 0 if the write wrongly succeeded, 1 if it was refused with 223
        // for EFBIG or 112 for a full disk, and 2 for another status.
        const std::uint32_t status =
            RegistrySetValue(key.Handle, L"Big", RegSz, big.data(), static_cast<std::uint32_t>(big.size()));
        ::_exit(status == 0 ? 0 : status == 223 || status == 112 ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(TestSupport::ReadHostFile(file), before);
    // Asks through the parent's handle as well: the value the child tried to add must be unknown
    // here.
    std::uint32_t size = 0;
    EXPECT_EQ(RegistryQueryValue(key.Handle, L"Big", nullptr, nullptr, &size), 2u);
    // No temporary file is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()))
        EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path();
}

namespace
{
// Writers killed at random moments leave their temporaries; the next write removes
// those of owners that are gone, and the store still reads whole.
TEST_F(RegistryStoreTest, WritersKilledMidWayLeaveNoTemporariesAfterTheNextWrite)
{
    // The children inherit this handle through fork and write with it, and the parent uses it
    // again for the last write.
    OpenKey key;
    ASSERT_EQ(RegistryCreateKey(RegistryRoot::LocalMachine, L"Software\\Orvane", AllAccess64, key.Handle), 0u);
    const std::string file = RegistryStoreFile(RegistryRoot::LocalMachine);
    // 600002 bytes, stored as twice as many digits, keep a writer busy long enough for a kill to
    // have a good chance of landing in the middle of a write.
    const auto big = EncodeRegistryString(std::wstring(300000, L'x'));
    // A fixed seed repeats the same delays, though where in a write the kill lands still depends
    // on scheduling.
    std::mt19937 random(5);
    // The test ends after 100 rounds or two seconds, whichever comes first, so a slow machine does
    // not stretch it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int round = 0; round < 100 && std::chrono::steady_clock::now() < deadline; ++round)
    {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            // Has no exit of its own; the child ends through SIGKILL. The names alternate between
            // Big0 and Big1, so the store stops growing once it holds both values.
            for (std::uint32_t n = 0;; ++n)
                RegistrySetValue(key.Handle, L"Big" + std::to_wstring(n % 2), RegSz, big.data(),
                                 static_cast<std::uint32_t>(big.size()));
        }
        // Waits between 0 and just under 30 milliseconds. The waitpid after the kill makes sure
        // the child has ended and been reaped before the next round or the final write begins.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    const auto small = EncodeRegistryString(L"after");
    // Has to read what the killed writers left behind before it can add its own value, so success
    // here also means that the store was still whole. The folder is searched after this write, not
    // before, since temporaries may remain until then.
    ASSERT_EQ(RegistrySetValue(key.Handle, L"V", RegSz, small.data(), static_cast<std::uint32_t>(small.size())), 0u);
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()))
        EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path();
    std::uint32_t size = 0;
    EXPECT_EQ(RegistryQueryValue(key.Handle, L"V", nullptr, nullptr, &size), 0u);
    // "after" takes (5 + 1) * 2 = 12 bytes.
    EXPECT_EQ(size, small.size());
}
} // namespace
