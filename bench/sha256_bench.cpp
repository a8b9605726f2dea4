// The program's own SHA-256 against the system digest (OpenSSL) on the same data.
#include "BenchRatios.h"

#include "Platform/Digest.h"
#include "System/Sha256.h"

#include <cstdint>
#include <vector>

namespace
{
// Built on the first call and kept for the process, so both benchmarks hash the same bytes and the
// vector is filled once.
const std::vector<std::uint8_t>& Data()
{
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> bytes(BenchRatios::DataSize());
        // The product is wider than a byte: the shift and the cast keep its bits 13 to 20. For i =
        // 1, 0x9E3779B1 >> 13 is 0x4F1BB, stored as 0xBB.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
        return bytes;
    }();
    return data;
}

void SetBytes(benchmark::State& state)
{
    // Total over the whole run, so it is called after the timing loop, when the iteration count is
    // final.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(Data().size()));
}

void OwnSha256(benchmark::State& state)
{
    const auto& data = Data();
    Sha256 sha;
    std::uint8_t digest[32];
    for (auto _ : state)
    {
        // Restarts the hash, so each iteration digests the buffer as one complete message.
        sha.Init();
        sha.Update(data.data(), data.size());
        sha.Final(digest);
        benchmark::DoNotOptimize(digest);
    }
    SetBytes(state);
}

void SystemSha256(benchmark::State& state)
{
    const auto& data = Data();
    std::vector<std::uint8_t> digest;
    for (auto _ : state)
    {
        Platform::ComputeDigest(Platform::DigestKind::Sha256, data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest.data());
    }
    SetBytes(state);
}
} // namespace

int main(int argc, char** argv)
{
    Data();
    // The first system digest loads the crypto provider; keep that out of the timings.
    std::vector<std::uint8_t> warmUp;
    Platform::ComputeDigest(Platform::DigestKind::Sha256, Data().data(), Data().size(), warmUp);
    BenchRatios::Register("OwnSha256", OwnSha256);
    BenchRatios::Register("OpenSslSha256", SystemSha256);
    // The two names must match the registered strings exactly.
    return BenchRatios::RunAndReport(argc, argv, {{"Sha256/openssl", {"OwnSha256", "OpenSslSha256"}}});
}
