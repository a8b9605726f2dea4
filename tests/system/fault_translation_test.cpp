/*
 * Checks that hardware faults in a thread that called InstallSehTranslator arrive as C++
 * exceptions with a fixed text, and that other threads still die of them. Three small functions
 * each raise one kind of fault; FaultingThread calls one of them three times and collects the
 * texts. ExpectedText then compares code and address, with the address tied to the function that
 * faulted.
 */
#include "Platform/Thread.h"
#include "System/Hvr_Thread.h"
#include "System/SehTranslator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace
{
// A page nobody may touch: reading it faults without any sanitizer seeing it first.
struct ForbiddenPage
{
    ForbiddenPage()
    {
        size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        address = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    ~ForbiddenPage() { munmap(address, size); }
    // Through a volatile pointer the read counts as an effect, so the compiler may not drop it
    // although its value goes unused.
    volatile char* Bytes() const { return static_cast<volatile char*>(address); }

    void* address = nullptr;
    std::size_t size = 0;
};

// noipa keeps the function from being inlined or cloned, so the faulting instruction stays within
// the range that ExpectedText allows.
__attribute__((noipa)) int ReadForbidden(volatile char* bytes) { return bytes[16]; }

// The undefined-behaviour sanitizer would otherwise report the zero divisor before the processor
// could fault on it.
__attribute__((noipa, no_sanitize("undefined"))) int DivideBy(int divisor) { return 100 / divisor; }

__attribute__((noipa)) int IllegalInstruction() { __builtin_trap(); }

// The transfer threads' shape: translation installed by the body on itself, the
// fault caught by the body's own catch block.
class FaultingThread : public Hvr_Thread
{
public:
    explicit FaultingThread(int (*faulting)()) : fault(faulting) {}
    // The thread uses texts and fault, which are destroyed after this body, so it must have ended
    // by then.
    ~FaultingThread() override { Stop(Platform::InfiniteWait); }
    void Run() override
    {
        InstallSehTranslator();
        // The second and third rounds show that a caught fault leaves translation in place.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            try
            {
                fault();
                texts.push_back("no fault");
            }
            catch (const std::exception& e)
            {
                texts.push_back(e.what());
            }
        }
    }

    std::vector<std::string> texts;

private:
    int (*fault)();
};

// The faults are plain function pointers, which cannot come from capturing lambdas, so the page is
// reached through this global.
ForbiddenPage* Page = nullptr;

std::string ExpectedText(std::uint32_t code, const void* function, const std::string& actual)
{
    // The address is the faulting instruction's, inside the faulting function.
    unsigned address = 0;
    if (std::sscanf(actual.c_str(), "Win32 Exception occurred. Code: 0x%*x at address 0x%x", &address) != 1)
        return "unparsable: " + actual;
    // The text carries 32 bits of the address, so the function's start is cut the same way before
    // the range check.
    const auto start = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(function));
    if (address < start || address > start + 256)
        return "address outside the faulting function: " + actual;
    char text[128];
    std::snprintf(text, sizeof text, "Win32 Exception occurred. Code: 0x%x at address 0x%x", code, address);
    return text;
}

TEST(FaultTranslation, FaultsInATranslatedThreadBecomeExceptions)
{
    ForbiddenPage page;
    Page = &page;
    struct Case
    {
        const char* name;
        int (*fault)();
        std::uint32_t code;
        const void* function;
    };
    const Case cases[] = {
        {"access violation", [] { return ReadForbidden(Page->Bytes()); }, 0xc0000005,
         reinterpret_cast<const void*>(&ReadForbidden)},
        {"integer division by zero", [] { return DivideBy(0); }, 0xc0000094,
         reinterpret_cast<const void*>(&DivideBy)},
        {"illegal instruction", [] { return IllegalInstruction(); }, 0xc000001d,
         reinterpret_cast<const void*>(&IllegalInstruction)},
    };
    for (const auto& c : cases)
    {
        FaultingThread thread(c.fault);
        ASSERT_TRUE(thread.Start());
        // texts has no lock; it may be read only once the thread has ended.
        thread.Wait(Platform::InfiniteWait);
        // Translation keeps working after the first fault on the same thread.
        ASSERT_EQ(thread.texts.size(), 3u) << c.name;
        for (const auto& text : thread.texts)
            EXPECT_EQ(text, ExpectedText(c.code, c.function, text)) << c.name;
    }
}

TEST(FaultTranslation, TranslatorTextFormat)
{
    try
    {
        // Called directly, without a fault: of 0x00007f12deadbeef the low 32 bits remain in the
        // text.
        SehTranslator(0xC0000005, 0x00007f12deadbeefull);
        FAIL();
    }
    catch (const std::exception& e)
    {
        EXPECT_STREQ(e.what(), "Win32 Exception occurred. Code: 0xc0000005 at address 0xdeadbeef");
    }
}

TEST(FaultTranslationDeathTest, AThreadWithoutTranslationStillDies)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ForbiddenPage page;
    Page = &page;
    EXPECT_DEATH(
        {
            // Translation on this thread does not reach another one.
            InstallSehTranslator();
            std::thread untranslated([] { ReadForbidden(Page->Bytes()); });
            untranslated.join();
        },
        "");
    // The installation above ran in the death test's child process, so this process has no
    // translation and the read kills its child too.
    EXPECT_DEATH(ReadForbidden(Page->Bytes()), "");
}

} // namespace
