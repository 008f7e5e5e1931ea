// Hashes one file with the release check's SHA-256 a few times and prints the digest and the best
// throughput: "sha256 <hex> <MiB/s>".
//
//   quorvane_bench_file_digest FILE [ROUNDS]
#include <QElapsedTimer>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "core/release_downloader/file_digest.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: quorvane_bench_file_digest FILE [ROUNDS]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const double mebibytes = static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0);
    double best = 0;
    QByteArray digest;
    try {
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            digest = quorvane::core::detail::sha256HexOfFile(path);
            const double seconds = std::max<qint64>(timer.nsecsElapsed(), 1) / 1e9;
            best = std::max(best, mebibytes / seconds);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quorvane_bench_file_digest: %s\n", error.what());
        return 1;
    }
    std::printf("sha256 %s %.0f\n", digest.constData(), best);
    return 0;
}
