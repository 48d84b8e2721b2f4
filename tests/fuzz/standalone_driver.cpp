// Runs a fuzz target without libFuzzer: every seed once, then a bounded number of random
// mutations of them, from a fixed random seed so that a failure repeats. With --write-seeds DIR
// it writes the seeds as files instead, as a corpus for libFuzzer.
#include "FuzzTarget.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

QByteArray mutate(QByteArray input, const std::vector<QByteArray> &seeds, std::mt19937_64 &random)
{
    const auto pick = [&](std::size_t n) { return n == 0 ? std::size_t(0) : std::size_t(random() % n); };
    static const std::uint32_t interesting[] = {0,      1,      0x7f,       0x80,        0xff,       0x7fff,
                                                0x8000, 0xffff, 0x7fffffff, 0x80000000u, 0xffffffffu};
    const int steps = 1 + int(random() % 8);
    for (int step = 0; step < steps; ++step) {
        const qsizetype at = qsizetype(pick(std::size_t(input.size()) + 1));
        switch (random() % 8) {
        case 0: // flip a bit
            if (!input.isEmpty())
                input[qsizetype(pick(std::size_t(input.size())))] ^= char(1 << (random() % 8));
            break;
        case 1: // a random byte
            if (!input.isEmpty())
                input[qsizetype(pick(std::size_t(input.size())))] = char(random());
            break;
        case 2: { // a boundary value, 1, 2 or 4 bytes little-endian
            const std::uint32_t value = interesting[pick(std::size(interesting))];
            const int width = 1 << (random() % 3);
            for (int i = 0; i < width && at + i < input.size(); ++i)
                input[at + i] = char((value >> (8 * i)) & 0xff);
            break;
        }
        case 3: // cut the end off
            input.truncate(at);
            break;
        case 4: // remove a run
            input.remove(at, qsizetype(pick(64) + 1));
            break;
        case 5: // insert random bytes
            for (int i = int(pick(16)) + 1; i > 0; --i)
                input.insert(at, char(random()));
            break;
        case 6: { // splice in a piece of another seed
            const QByteArray &other = seeds[pick(seeds.size())];
            if (!other.isEmpty()) {
                const qsizetype from = qsizetype(pick(std::size_t(other.size())));
                input.insert(at, other.mid(from, qsizetype(pick(256) + 1)));
            }
            break;
        }
        default: // repeat a run
            if (!input.isEmpty() && input.size() < (1 << 22))
                input.insert(at, input.mid(at, qsizetype(pick(64) + 1)));
            break;
        }
    }
    return input;
}

} // namespace

int main(int argc, char **argv)
{
    long iterations = 20000;
    std::uint64_t randomSeed = 20261213;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--write-seeds") && i + 1 < argc) {
            const QString folder = QString::fromLocal8Bit(argv[++i]);
            QDir().mkpath(folder);
            int n = 0;
            for (const QByteArray &seed : fuzzSeeds()) {
                QFile file(folder + QStringLiteral("/seed-%1").arg(n++));
                if (!file.open(QIODevice::WriteOnly) || file.write(seed) != seed.size())
                    return 1;
            }
            return 0;
        }
        if (!std::strcmp(argv[i], "--iterations") && i + 1 < argc)
            iterations = std::atol(argv[++i]);
        else if (!std::strcmp(argv[i], "--random-seed") && i + 1 < argc)
            randomSeed = std::strtoull(argv[++i], nullptr, 10);
    }

    std::vector<QByteArray> seeds = fuzzSeeds();
    if (seeds.empty())
        seeds.emplace_back();
    for (const QByteArray &seed : seeds)
        fuzzOne(seed);
    std::mt19937_64 random(randomSeed);
    for (long i = 0; i < iterations; ++i)
        fuzzOne(mutate(seeds[std::size_t(random() % seeds.size())], seeds, random));
    std::printf("%s: %zu seeds and %ld mutations (random seed %llu), nothing found\n", argv[0], seeds.size(),
                iterations, static_cast<unsigned long long>(randomSeed));
    return 0;
}
