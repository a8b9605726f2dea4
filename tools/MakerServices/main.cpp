// MakerServices: the maker's web service, web API, download storage and
// service-content store on one loopback HTTPS server, for tests and the demo.

#include "Services.h"

#include <csignal>
#include <filesystem>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <thread>

namespace
{
void Usage()
{
    std::cerr << "usage: MakerServices --root DIR [--config FILE] [--rules FILE] [--log FILE] [--ready FILE]\n"
                 "                     [--deployment orvane.ini] [--host NAME]... [--certificate valid|expired|wrong-name]\n";
}
} // namespace

int main(int argc, char** argv)
{
    MakerServices::ServerOptions options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Takes the value after the current option and moves i past it, so the loop does not read
        // it as an option. A missing value ends the program with code 2.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc)
            {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        // A repeated option overrides its earlier value, except --host, which collects names.
        if (arg == "--root")
            options.root = next();
        else if (arg == "--config")
            options.configFile = next();
        else if (arg == "--rules")
            options.rulesFile = next();
        else if (arg == "--log")
            options.logFile = next();
        else if (arg == "--ready")
            options.readyFile = next();
        else if (arg == "--deployment")
            options.deploymentFile = next();
        else if (arg == "--host")
            options.hostNames.push_back(next());
        else if (arg == "--certificate")
        {
            const std::string kind = next();
            if (kind == "valid")
                options.certificate = MakerServices::CertificateKind::Valid;
            else if (kind == "expired")
                options.certificate = MakerServices::CertificateKind::Expired;
            else if (kind == "wrong-name")
                options.certificate = MakerServices::CertificateKind::WrongName;
            else
            {
                Usage();
                return 2;
            }
        }
        else
        {
            Usage();
            return 2;
        }
    }
    // The root has no default, and the default paths below are built from it.
    if (options.root.empty())
    {
        Usage();
        return 2;
    }
    // A path given that is not there is named, not left to fail later as something else.
    std::error_code statError;
    // The overload with an error code returns false on failure instead of throwing.
    if (!std::filesystem::is_directory(options.root, statError))
    {
        std::cerr << "MakerServices: root folder does not exist: " << options.root << "\n";
        return 2;
    }
    if (!options.deploymentFile.empty() && !std::filesystem::is_regular_file(options.deploymentFile, statError))
    {
        std::cerr << "MakerServices: deployment file does not exist: " << options.deploymentFile << "\n";
        return 2;
    }
    // Filled in only after all arguments are read, so --root may stand anywhere on the command
    // line.
    if (options.configFile.empty())
        options.configFile = options.root + "/release.json";
    if (options.rulesFile.empty())
        options.rulesFile = options.root + "/faults.json";
    if (options.logFile.empty())
        options.logFile = options.root + "/requests.log";
    if (options.readyFile.empty())
        options.readyFile = options.root + "/ready.json";

    // SIGTERM/SIGINT end the server in order; handled by one thread.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Must happen before any thread starts: new threads inherit the mask, and sigwait needs the
    // signals blocked everywhere, or one could end the process in another thread.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the client has closed then gives an error instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    MakerServices::Server server(options);
    // Calls Stop from an ordinary thread, not from a signal handler, where taking a mutex would
    // not be allowed.
    std::thread waiter([&] {
        int received = 0;
        sigwait(&signals, &received);
        server.Stop();
    });
    // Stays 1 if Run throws. The exception must be caught here, because unwinding past a thread
    // not yet joined would terminate the program.
    int code = 1;
    try
    {
        code = server.Run();
    }
    catch (const std::exception& error)
    {
        std::cerr << "MakerServices: " << error.what() << "\n";
    }
    // Wake the waiter if the server ended by itself.
    pthread_kill(waiter.native_handle(), SIGTERM);
    // Joined before server goes out of scope, since the waiter calls Stop on it. If the waiter had
    // already taken a signal, it simply finishes.
    waiter.join();
    return code;
}
