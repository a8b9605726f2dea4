// ComputeCrc32 against zlib's crc32_z over 1 GiB in alternating rounds (both library
// calls, so in this process), then the usual table: ComputeCrc32 and zlib over 64 MiB, and
// CRC::Compute against a plain byte-wise loop, on the same data.
#include "BenchRatios.h"
#include "BenchRounds.h"

#include "System/Crc32.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// A linear congruential generator modulo 2^32 with a fixed seed, so every run checksums the same
// bytes. Only the top byte of each state is kept, because the low bits of such a generator repeat
// after short periods.
std::vector<std::uint8_t> MakeData()
{
    std::vector<std::uint8_t> data(BenchRatios::DataSize());
    std::uint32_t state = 0x12345678u;
    for (auto& byte : data)
    {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return data;
}

// The static is filled on the first call and shared by all benchmarks. main makes that first call
// itself, so generating the data does not fall into a timed section.
const std::vector<std::uint8_t>& Data()
{
    static const std::vector<std::uint8_t> data = MakeData();
    return data;
}

// To be called after the timing loop, when the iteration count is complete; the total is
// iterations times the buffer size.
void SetBytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(Data().size()));
}

void ComputeCrc32Slicing16(benchmark::State& state)
{
    const auto& data = Data();
    for (auto _ : state)
        benchmark::DoNotOptimize(ComputeCrc32(data.data(), data.size(), 0));
    SetBytes(state);
}

void ZlibCrc32(benchmark::State& state)
{
    const auto& data = Data();
    for (auto _ : state)
    {
        // With a null buffer zlib returns its starting CRC value, which the next call continues
        // from.
        uLong crc = crc32(0L, Z_NULL, 0);
        // zlib takes 32-bit lengths; 64 MiB fits in one call.
        benchmark::DoNotOptimize(crc32(crc, data.data(), static_cast<uInt>(data.size())));
    }
    SetBytes(state);
}

void CrcClassCompute(benchmark::State& state)
{
    const auto& data = Data();
    CRC crc;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc.Compute(data.data(), static_cast<std::uint32_t>(data.size())));
    SetBytes(state);
}

// The plain byte-at-a-time form with the same table, written inline.
void PlainBytewiseLoop(benchmark::State& state)
{
    std::uint32_t table[256];
    // Each entry is the CRC of one byte value, worked out by eight right shifts with the reflected
    // polynomial. For i = 128 seven shifts bring the value to 1, and the eighth drops that bit and
    // leaves 0xEDB88320.
    for (std::uint32_t i = 0; i < 256; ++i)
    {
        std::uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[i] = value;
    }
    const auto& data = Data();
    for (auto _ : state)
    {
        // CRC-32 starts from all ones and is complemented at the end; without both steps the
        // result would not be the usual CRC-32.
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::uint8_t byte : data)
            crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF];
        benchmark::DoNotOptimize(~crc);
    }
    SetBytes(state);
}
} // namespace

// The row: 1 GiB (4 MiB under smoke) of the same bytes for both.
void PrintGibibyteRow()
{
    std::vector<std::uint8_t> large(BenchRatios::Smoke() ? (std::size_t(4) << 20) : (std::size_t(1) << 30));
    // The shared data is repeated until the large buffer is full, so 64 MiB is copied 16 times
    // into 1 GiB. The min shortens the last copy when the sizes do not divide evenly.
    for (std::size_t at = 0; at < large.size(); at += Data().size())
        std::memcpy(large.data() + at, Data().data(), std::min(Data().size(), large.size() - at));
    // Both results live outside the timed lambdas, so they can be compared after the last round.
    std::uint32_t ours = 0;
    uLong theirs = 0;
    const BenchRounds::Side program{"ComputeCrc32", nullptr, [&] {
                                        return BenchRounds::TimeCall([&] {
                                            ours = ComputeCrc32(large.data(), large.size(), 0);
                                            return true;
                                        });
                                    }};
    const BenchRounds::Side zlib{"crc32_z", nullptr, [&] {
                                     return BenchRounds::TimeCall([&] {
                                         // crc32_z takes a size_t length, so the whole buffer goes
                                         // through in one call.
                                         theirs = crc32_z(0, large.data(), large.size());
                                         return true;
                                     });
                                 }};
    const auto row = BenchRounds::Alternate("CRC-32 of " + std::to_string(large.size() >> 20) + " MiB", "<= 1.0",
                                            program, zlib, BenchRatios::Smoke() ? 1 : 7, "calls in one process");
    BenchRounds::Print(row, "ComputeCrc32", "zlib crc32_z");
    if (ours != static_cast<std::uint32_t>(theirs))
        std::printf("  the two results differ: %08x vs %08lx\n", ours, theirs);
}

int main(int argc, char** argv)
{
    // The vector has to outlive the benchmark run, since argv points into it from here on. Its
    // last element is not counted in argc.
    std::vector<char*> arguments = BenchRatios::TakeSmokeFlag(argc, argv);
    argc = static_cast<int>(arguments.size()) - 1;
    argv = arguments.data();
    Data();
    PrintGibibyteRow();
    // These names are the keys of the ratio pairs passed to RunAndReport below, so a rename has to
    // be made in both places.
    BenchRatios::Register("ComputeCrc32", ComputeCrc32Slicing16);
    BenchRatios::Register("ZlibCrc32", ZlibCrc32);
    BenchRatios::Register("CrcCompute", CrcClassCompute);
    BenchRatios::Register("BytewiseLoop", PlainBytewiseLoop);
    return BenchRatios::RunAndReport(argc, argv,
                                     {{"crc32/zlib", {"ComputeCrc32", "ZlibCrc32"}},
                                      {"CRC::Compute/bytewise", {"CrcCompute", "BytewiseLoop"}}});
}
