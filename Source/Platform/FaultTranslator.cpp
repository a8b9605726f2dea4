#include "Platform/FaultTranslator.h"

#include <csignal>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <ucontext.h>

namespace Platform
{
namespace
{
constexpr int TranslatedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

thread_local FaultTranslator CurrentTranslator = nullptr;
struct sigaction PreviousActions[sizeof TranslatedSignals / sizeof TranslatedSignals[0]];
std::once_flag HandlerInstalled;

std::uint32_t ExceptionCode(int signalNumber, int signalCode)
{
    switch (signalNumber)
    {
    case SIGFPE:
        switch (signalCode)
        {
        case FPE_FLTDIV: return 0xC000008E;
        case FPE_FLTOVF: return 0xC0000091;
        case FPE_FLTUND: return 0xC0000093;
        case FPE_FLTRES: return 0xC000008F;
        case FPE_FLTINV: return 0xC0000090;
        default: return 0xC0000094; // integer division, which x86 also reports for overflow
        }
    case SIGILL: return 0xC000001D;
    default: return 0xC0000005;
    }
}

std::uint64_t FaultAddress(const siginfo_t* info, const void* context)
{
#if defined(__x86_64__)
    if (context != nullptr)
        return static_cast<std::uint64_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#else
    (void)context;
#endif
    return reinterpret_cast<std::uint64_t>(info->si_addr);
}

// A thread without a translator gets what it would have had without us.
void PassOn(int signalNumber, siginfo_t* info, void* context)
{
    for (std::size_t i = 0; i < sizeof TranslatedSignals / sizeof TranslatedSignals[0]; ++i)
    {
        if (TranslatedSignals[i] != signalNumber)
            continue;
        const struct sigaction& previous = PreviousActions[i];
        if (previous.sa_flags & SA_SIGINFO)
        {
            if (previous.sa_sigaction != nullptr)
            {
                previous.sa_sigaction(signalNumber, info, context);
                return;
            }
        }
        else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN)
        {
            previous.sa_handler(signalNumber);
            return;
        }
    }
    // Returning re-runs the faulting instruction, which now takes the default action.
    signal(signalNumber, SIG_DFL);
}

void FaultHandler(int signalNumber, siginfo_t* info, void* context)
{
    const FaultTranslator translator = CurrentTranslator;
    // A signal sent by a process (kill) is no fault of this code: throwing would
    // leave from an arbitrary point.
    if (translator == nullptr || info->si_code <= 0)
    {
        PassOn(signalNumber, info, context);
        return;
    }
    // Leaving by an exception skips the signal return that would restore the mask.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    translator(ExceptionCode(signalNumber, info->si_code), FaultAddress(info, context));
    PassOn(signalNumber, info, context);
}

void InstallHandler()
{
    struct sigaction action = {};
    action.sa_sigaction = FaultHandler;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < sizeof TranslatedSignals / sizeof TranslatedSignals[0]; ++i)
        sigaction(TranslatedSignals[i], &action, &PreviousActions[i]);
}
} // namespace

FaultTranslator SetFaultTranslator(FaultTranslator translator)
{
    if (translator != nullptr)
        std::call_once(HandlerInstalled, InstallHandler);
    const FaultTranslator previous = CurrentTranslator;
    CurrentTranslator = translator;
    return previous;
}
} // namespace Platform
