// How long decoding a .uz of about 20 MiB takes, beside the plain C floor decoding the same bytes in
// the same run, for both forms. Prints figures; asserts nothing.
// build/bench_uz [SIZE_MIB] [ROUNDS] [FILE...]: files, when given, are packed and measured instead.
// build/bench_uz --decoder-only [SIZE_MIB] [ROUNDS] [FILE]: only the decoder, for a profiler.
#include "BenchBytes.h"
#include "Uz.h"
#include "UzWriter.h"
#include "uz_floor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

/// Bytes mixed as packages mix them: names and script text, tables of small numbers, vertex
/// floats, runs of zeros, and stretches of noise like compressed textures.
QByteArray packageLike(qsizetype n)
{
    // A fixed seed gives the same bytes on each run, so that figures from different runs can be
    // compared.
    QRandomGenerator random(20261213);
    QByteArray out;
    out.reserve(n + 4096);
    // Stretches are added whole, so the last may run past n; the spare 4096 bytes reserved leave
    // room for that and truncate() cuts the excess.
    while (out.size() < n)
        vx::bench::appendMapStretch(out, random);
    out.truncate(n);
    return out;
}

/// Milliseconds of processor time this thread has spent, which a busy machine disturbs less than
/// the time that passes.
double cpuMs()
{
    // This clock counts the calling thread alone, so work done on another thread would not show in
    // it.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Needs at least one sample, as it indexes the vector without a test; main() keeps the rounds at 1
// or more for this.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void measure(const char *label, const QByteArray &data, int rounds)
{
    for (const int signature : {vx::kUzSignature, vx::kUzSignatureTwice}) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray uz = vx::test::writeUz(data, QStringLiteral("Bench.u"), signature);
        const double encodeMs = double(timer.nsecsElapsed()) / 1e6;

        // Allocated once, outside the timed part, and reused by each round.
        QByteArray output(data.size(), Qt::Uninitialized);
        std::vector<double> ours, floor, oursCpu, floorCpu;
        bool same = true;
        for (int round = 0; round < rounds; ++round) {
            qsizetype filled = 0;
            double cpu = cpuMs();
            timer.restart();
            // The pieces arrive in order and are copied one after another into output, so the
            // decoder's time includes storing the result, as the plain C time does. A piece that
            // would run past the buffer is refused by returning false before anything is copied.
            const auto header = vx::decodeUzTo(uz, [&](QByteArrayView piece) {
                if (filled + piece.size() > output.size())
                    return false;
                std::memcpy(output.data() + filled, piece.data(), size_t(piece.size()));
                filled += piece.size();
                return true;
            });
            ours.push_back(double(timer.nsecsElapsed()) / 1e6);
            oursCpu.push_back(cpuMs() - cpu);
            // Compared after both clocks are read. The count in filled matters because output
            // still holds the bytes of the round before: a decoder that stopped early would
            // otherwise pass as equal. Once false, same stays false for this signature.
            same = same && header && filled == data.size() && output == data;

            // The floor allocates its own buffer inside the timed call, and it is freed here each
            // round.
            unsigned char *out = nullptr;
            size_t outSize = 0;
            cpu = cpuMs();
            timer.restart();
            const int result = uz_floor_decode(reinterpret_cast<const unsigned char *>(uz.constData()),
                                               size_t(uz.size()), &out, &outSize);
            floor.push_back(double(timer.nsecsElapsed()) / 1e6);
            floorCpu.push_back(cpuMs() - cpu);
            // The sizes are compared before memcmp, which would otherwise read beyond the shorter
            // buffer.
            same = same && result == 0 && outSize == size_t(data.size()) &&
                   std::memcmp(out, data.constData(), outSize) == 0;
            std::free(out);
        }
        const double mib = double(data.size()) / (1 << 20);
        std::printf("%s, signature %d: %.1f MiB packed to %.1f MiB (%.0f ms)%s\n", label, signature, mib,
                    double(uz.size()) / (1 << 20), encodeMs, same ? "" : ", OUTPUTS DIFFER");
        // The rate comes from processor time, not from the time that passed: 20 MiB in 100 ms of
        // processor time prints as 200 MiB/s.
        std::printf("  decoder: %8.1f ms (processor %8.1f ms)  %6.1f MiB/s\n", median(ours), median(oursCpu),
                    mib / median(oursCpu) * 1000);
        std::printf("  plain C: %8.1f ms (processor %8.1f ms)  %6.1f MiB/s\n", median(floor),
                    median(floorCpu), mib / median(floorCpu) * 1000);
        // Above 1 the decoder is slower than the plain C floor.
        std::printf("  decoder / plain C: %.2f (processor %.2f)\n", median(ours) / median(floor),
                    median(oursCpu) / median(floorCpu));
    }
}

} // namespace

/// The decoder alone, `rounds` times on each form.
void decoderOnly(const QByteArray &data, int rounds)
{
    for (const int signature : {vx::kUzSignature, vx::kUzSignatureTwice}) {
        const QByteArray uz = vx::test::writeUz(data, QStringLiteral("Bench.u"), signature);
        qint64 total = 0;
        std::vector<double> times;
        for (int round = 0; round < rounds; ++round) {
            const double cpu = cpuMs();
            // The pieces are only counted, not stored, so a profile shows the decoder without the
            // copying that measure() adds.
            vx::decodeUzTo(uz, [&](QByteArrayView piece) {
                total += piece.size();
                return true;
            });
            times.push_back(cpuMs() - cpu);
        }
        // total adds up over all the rounds, hence the division.
        std::printf("signature %d: %lld bytes a round, processor time %.1f ms at least, %.1f ms median\n",
                    signature, static_cast<long long>(total / rounds),
                    *std::min_element(times.begin(), times.end()), median(times));
    }
}

int main(int argc, char **argv)
{
    // Counts only as the first argument, and moves the size, the rounds and the file one place
    // along.
    if (argc > 1 && !std::strcmp(argv[1], "--decoder-only")) {
        const qsizetype mib = argc > 2 ? std::atoi(argv[2]) : 20;
        // mib is a qsizetype, so on a 64-bit build a size of 2048 MiB or more does not overflow in
        // the shift.
        QByteArray data = packageLike(mib << 20);
        if (argc > 4) {
            QFile file(QString::fromLocal8Bit(argv[4]));
            if (!file.open(QIODevice::ReadOnly))
                return 1;
            data = file.readAll();
        }
        decoderOnly(data, argc > 3 ? std::max(1, std::atoi(argv[3])) : 20);
        return 0;
    }
    const qsizetype mib = argc > 1 ? std::atoi(argv[1]) : 20;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::printf("median of %d runs each, output to memory\n", rounds);
    // Files start at the third argument, so a size and a round count must come before them, as in
    // bench_uz 20 5 a.u b.u; the size is then not used.
    if (argc > 3) {
        for (int i = 3; i < argc; ++i) {
            QFile file(QString::fromLocal8Bit(argv[i]));
            if (!file.open(QIODevice::ReadOnly)) {
                std::printf("%s: cannot be read\n", argv[i]);
                // A file that cannot be opened is reported and passed over, and the rest are still
                // measured.
                continue;
            }
            measure(argv[i], file.readAll(), rounds);
        }
        return 0;
    }
    measure("package-like bytes", packageLike(mib << 20), rounds);
    return 0;
}
