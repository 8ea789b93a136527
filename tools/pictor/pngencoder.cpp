#include "tools/pictor/pngencoder.h"

#include "framework/platform/memory.h"
#include "tools/pictor/pngcontainer.h"
#include "tools/pictor/rowfilter.h"
#include "tools/pictor/slicecompressor.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Rows are deflated in slices of about this many bytes, handed to whichever thread is free: screen
// content compresses very unevenly (text rows fly, picture rows crawl), so equal shares per thread
// would leave most threads idle while one finishes.
const size_t minSliceBytes = 384 * 1024;
const int slicesPerThread = 4;
// A lone thread's buffers, about three slices, then add little to the frame they are encoded from.
const size_t singleThreadSliceBytes = 512 * 1024;

// Hands out the numbers below a count, each once, to whichever thread asks first.
class WorkQueue
{
public:
    explicit WorkQueue(int count)
        : m_count(count)
    { }
    bool take(int &item)
    {
        item = m_next.fetch_add(1, std::memory_order_relaxed);
        return item < m_count;
    }

private:
    const int m_count;
    std::atomic<int> m_next { 0 };
};

int threadCount(int threads)
{
    return threads > 0 ? threads : int(std::max(1u, std::thread::hardware_concurrency()));
}

// Slices end on row boundaries. A single thread takes them one after the other, in slices large
// enough that their joins cost nothing, small enough that its buffers stay a fraction of the image.
std::vector<ImageSlice> planSlices(const RowLayout &layout, int threads)
{
    const size_t total = layout.filteredRowBytes() * layout.height;
    const size_t wanted = threads == 1
        ? total / singleThreadSliceBytes
        : std::min<size_t>(size_t(threads) * slicesPerThread, total / minSliceBytes);
    const int count = int(std::clamp<size_t>(wanted, 1, size_t(layout.height)));
    std::vector<ImageSlice> slices(count);
    for (int i = 0; i < count; ++i) {
        ImageSlice &slice = slices[i];
        slice.first = int(qint64(layout.height) * i / count);
        slice.last = int(qint64(layout.height) * (i + 1) / count);
        slice.final = i == count - 1;
    }
    return slices;
}

// Runs work(index) on count threads, the calling one included.
template<typename Work> void runParallel(int count, Work work)
{
    std::vector<std::thread> workers;
    for (int i = 1; i < count; ++i)
        workers.emplace_back(work, i);
    work(0);
    for (std::thread &worker : workers)
        worker.join();
}

// Gives back the memory of the slice's rows that no slice reads again: all but its last, which the
// next slice filters against.
void discardEncodedRows(const QImage &image, const ImageSlice &slice)
{
    if (slice.last - slice.first < 2)
        return;
    auto *rows = const_cast<uchar *>(image.constScanLine(slice.first));
    Platform::discardPages(rows,
                           std::size_t(image.bytesPerLine()) * std::size_t(slice.last - 1 - slice.first));
}

// Deflates the slices on up to threads threads; the compressors are gone when it returns. With
// discardRows, the image's rows give their memory back as their slices are done.
bool compressSlices(const QImage &image, const RowLayout &layout, std::vector<ImageSlice> &slices,
                    int threads, bool discardRows)
{
    int largestSlice = 0;
    for (const ImageSlice &slice : slices)
        largestSlice = std::max(largestSlice, slice.last - slice.first);
    // Set up here, on the calling thread: the heap it draws from may be prepared for large blocks.
    std::vector<std::unique_ptr<SliceCompressor>> compressors(std::min<size_t>(threads, slices.size()));
    for (std::unique_ptr<SliceCompressor> &compressor : compressors)
        compressor = std::make_unique<SliceCompressor>(layout, largestSlice);
    WorkQueue queue(int(slices.size()));
    runParallel(int(compressors.size()), [&](int worker) {
        for (int i; queue.take(i);) {
            compressors[worker]->compressSlice(image, slices[i]);
            if (discardRows)
                discardEncodedRows(image, slices[i]);
        }
    });
    return std::all_of(slices.begin(), slices.end(), [](const ImageSlice &slice) { return slice.ok; });
}

// PNG holds RGB, or RGBA where the image has an alpha channel.
QImage encodable(QImage image)
{
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (image.format() != format)
        image = std::move(image).convertToFormat(format);
    return image;
}

RowLayout layoutOf(const QImage &image)
{
    RowLayout layout;
    layout.width = image.width();
    layout.height = image.height();
    layout.channels = image.hasAlphaChannel() ? 4 : 3;
    return layout;
}

} // namespace

QByteArray PngEncoder::encode(const QImage &image, int threads)
{
    return encodeInParts(image, threads).toByteArray();
}

EncodedPng PngEncoder::encodeInParts(QImage image, int threads)
{
    if (image.isNull())
        return EncodedPng();
    image = encodable(std::move(image));
    // Only an image that no one else holds may lose its rows' contents once they are encoded.
    const bool discardRows = image.isDetached();
    const RowLayout layout = layoutOf(image);
    std::vector<ImageSlice> slices = planSlices(layout, threadCount(threads));
    if (!compressSlices(image, layout, slices, threadCount(threads), discardRows))
        return EncodedPng();
    return PngContainer::assemble(layout, slices);
}
