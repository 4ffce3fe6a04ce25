// The cipher's speed beside nettle's Serpent: single blocks, the key schedule, and whole chat
// texts through clsSerpent (with its Progress and yield per block) against nettle over a buffer.
#include "Serpent.h"
#include "clsSerpent.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <nettle/serpent.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace {

// With repetitions, the least disturbed one: on a shared machine the median still carries load.
double minOf(const std::vector<double> &Values)
{
    // Returns the smallest repetition time as the extra "min" statistic reported beside mean and
    // median.
    return *std::min_element(Values.begin(), Values.end());
}

std::array<std::uint8_t, 32> benchKey()
{
    // The key bytes are 1, 8, 15, ... up to 218 for byte 31. They are the same on every run, so
    // results compare between runs.
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return key;
}

QByteArray benchText(qsizetype Length)
{
    // The text repeats "abc...z". Every byte is written, so the buffer starts uninitialized.
    QByteArray text(Length, Qt::Uninitialized);
    for (qsizetype i = 0; i < Length; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    return text;
}

// Each block is encrypted in place, so every iteration waits for the one before: the time of
// one block, not of several overlapping.
void BM_SerpentEncryptBlock(benchmark::State &state)
{
    Serpent cipher;
    // The temporary array lives until the end of the full expression, so the key is read while it
    // is still valid.
    cipher.SetKey(benchKey().data());
    std::uint8_t block[16] = {};
    for (auto _ : state) {
        cipher.EncryptBlock(block, block);
        benchmark::DoNotOptimize(block);
    }
    // Each iteration is one 16-byte block, which lets the report show throughput.
    state.SetBytesProcessed(state.iterations() * 16);
}
BENCHMARK(BM_SerpentEncryptBlock)->ComputeStatistics("min", minOf);

void BM_NettleEncryptBlock(benchmark::State &state)
{
    serpent_ctx ctx;
    // nettle gets the same 32-byte key, so both ciphers run the same 256-bit key schedule.
    serpent_set_key(&ctx, 32, benchKey().data());
    std::uint8_t block[16] = {};
    for (auto _ : state) {
        serpent_encrypt(&ctx, 16, block, block);
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(state.iterations() * 16);
}
BENCHMARK(BM_NettleEncryptBlock)->ComputeStatistics("min", minOf);

void BM_SerpentDecryptBlock(benchmark::State &state)
{
    Serpent cipher;
    cipher.SetKey(benchKey().data());
    std::uint8_t block[16] = {};
    for (auto _ : state) {
        // The block's contents do not change the work done, so decrypting the zero block over and
        // over times the cipher as well as real data would.
        cipher.DecryptBlock(block, block);
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(state.iterations() * 16);
}
BENCHMARK(BM_SerpentDecryptBlock)->ComputeStatistics("min", minOf);

void BM_NettleDecryptBlock(benchmark::State &state)
{
    serpent_ctx ctx;
    serpent_set_key(&ctx, 32, benchKey().data());
    std::uint8_t block[16] = {};
    for (auto _ : state) {
        serpent_decrypt(&ctx, 16, block, block);
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(state.iterations() * 16);
}
BENCHMARK(BM_NettleDecryptBlock)->ComputeStatistics("min", minOf);

void BM_SerpentSetKey(benchmark::State &state)
{
    auto key = benchKey();
    Serpent cipher;
    for (auto _ : state) {
        cipher.SetKey(key.data());
        // Keeps the new schedule from being thrown away as unused.
        benchmark::DoNotOptimize(cipher);
        // Changing a key byte each time stops the schedule from being computed once and reused;
        // the byte wraps after 256 rounds.
        ++key[0];
    }
}
BENCHMARK(BM_SerpentSetKey)->ComputeStatistics("min", minOf);

void BM_NettleSetKey(benchmark::State &state)
{
    auto key = benchKey();
    serpent_ctx ctx;
    for (auto _ : state) {
        serpent_set_key(&ctx, 32, key.data());
        benchmark::DoNotOptimize(ctx);
        ++key[0];
    }
}
BENCHMARK(BM_NettleSetKey)->ComputeStatistics("min", minOf);

void BM_EncryptString(benchmark::State &state)
{
    clsSerpent cipher;
    // range(0) is the Arg of this run: 16, 1024 or 40000 bytes.
    const QByteArray text = benchText(state.range(0));
    const QByteArray password = "a password of some length";
    for (auto _ : state)
        benchmark::DoNotOptimize(cipher.EncryptString(text, password, false));
    // Throughput counts plaintext bytes, not the longer encrypted output.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncryptString)->Arg(16)->Arg(1024)->Arg(40000)->ComputeStatistics("min", minOf);

void BM_DecryptString(benchmark::State &state)
{
    clsSerpent cipher;
    const QByteArray password = "a password of some length";
    // Encrypted once outside the loop, so only decryption is timed.
    const QByteArray encrypted = cipher.EncryptString(benchText(state.range(0)), password, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(cipher.DecryptString(encrypted, password, false));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecryptString)->Arg(16)->Arg(1024)->Arg(40000)->ComputeStatistics("min", minOf);

// The same work with nettle: the key set from the password, then the whole buffer in one call.
void BM_NettleEncryptBuffer(benchmark::State &state)
{
    const QByteArray text = benchText(state.range(0));
    std::array<std::uint8_t, 32> key{};
    const QByteArray password = "a password of some length";
    // The 25-byte password fills the first key bytes and the remaining 7 stay zero, always giving
    // a 32-byte key.
    std::copy(password.begin(), password.end(), key.begin());
    QByteArray out(text.size(), Qt::Uninitialized);
    for (auto _ : state) {
        // The context is rebuilt and keyed in each iteration, so the key schedule is timed along
        // with the buffer.
        serpent_ctx ctx;
        serpent_set_key(&ctx, 32, key.data());
        // Each Arg is a whole number of 16-byte blocks (40000 is 2500 blocks), as nettle's
        // block-wise call needs.
        serpent_encrypt(&ctx, static_cast<std::size_t>(text.size()), reinterpret_cast<std::uint8_t *>(out.data()),
                        reinterpret_cast<const std::uint8_t *>(text.constData()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NettleEncryptBuffer)->Arg(16)->Arg(1024)->Arg(40000)->ComputeStatistics("min", minOf);

void BM_NettleDecryptBuffer(benchmark::State &state)
{
    const QByteArray text = benchText(state.range(0));
    std::array<std::uint8_t, 32> key{};
    const QByteArray password = "a password of some length";
    std::copy(password.begin(), password.end(), key.begin());
    QByteArray out(text.size(), Qt::Uninitialized);
    for (auto _ : state) {
        serpent_ctx ctx;
        serpent_set_key(&ctx, 32, key.data());
        // The plain text is decrypted as if it were ciphertext; only the time is measured, so its
        // meaning does not matter.
        serpent_decrypt(&ctx, static_cast<std::size_t>(text.size()), reinterpret_cast<std::uint8_t *>(out.data()),
                        reinterpret_cast<const std::uint8_t *>(text.constData()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NettleDecryptBuffer)->Arg(16)->Arg(1024)->Arg(40000)->ComputeStatistics("min", minOf);

} // namespace

// EncryptString and DecryptString let events run after every block, which needs an application.
int main(int argc, char **argv)
{
    // Created first so the per-block yields in clsSerpent have an application to run events for.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Unknown arguments end the run with status 1, before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
