// Encodes an image file with the capture's PNG encoder and prints the encoded size, the wall time
// and the CPU time of each pass (on a loaded machine the CPU time is the steadier); run under
// valgrind --tool=callgrind with one thread to count the encoder's instructions.
//
//   pictor_encode IMAGE [threads] [passes] [OUT.png]
#include "tools/pictor/pngencoder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// The CPU time of all the process's threads, which is what a loaded machine leaves of the encoder.
double processCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const QImage image(QString::fromLocal8Bit(argv[1]));
    if (image.isNull())
        return 1;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 0;
    const int passes = argc > 3 ? std::atoi(argv[3]) : 1;
    QByteArray png;
    for (int i = 0; i < passes; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = processCpuMs();
        png = PngEncoder::encode(image, threads);
        std::printf("%lld bytes in %.1f ms, CPU %.1f ms\n", static_cast<long long>(png.size()),
                    timer.nsecsElapsed() / 1e6, processCpuMs() - cpuStart);
    }
    if (argc > 4) {
        QFile out(QString::fromLocal8Bit(argv[4]));
        if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size())
            return 1;
    }
    return png.isEmpty() ? 1 : 0;
}
