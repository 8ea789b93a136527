#include "tools/pictor/pngencoder.h"

#include <zlib.h>

#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

const int compressionLevel = Z_DEFAULT_COMPRESSION;
const int windowSize = 32768;
// Below this many rows a slice does not pay for its thread.
const int minRowsPerSlice = 64;

enum Filter : unsigned char { FilterNone, FilterSub, FilterUp, FilterAverage, FilterPaeth, FilterCount };

struct Layout
{
    int width = 0;
    int height = 0;
    int channels = 0;
    size_t rowBytes() const { return size_t(width) * channels; }
    size_t filteredRowBytes() const { return rowBytes() + 1; }
};

inline unsigned char paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Sum of the filtered bytes read as signed values: the usual heuristic for the cheapest filter.
inline unsigned weight(const unsigned char *data, size_t size)
{
    unsigned sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum += data[i] < 128 ? data[i] : 256 - data[i];
    return sum;
}

// One loop per filter so that the compiler can vectorise the simple ones.
void applyFilter(Filter filter, const unsigned char *row, const unsigned char *up, size_t size, int bpp,
                 unsigned char *out)
{
    const size_t left = std::min(size, size_t(bpp));
    switch (filter) {
    case FilterNone:
        std::memcpy(out, row, size);
        break;
    case FilterSub:
        std::memcpy(out, row, left);
        for (size_t i = left; i < size; ++i)
            out[i] = row[i] - row[i - bpp];
        break;
    case FilterUp:
        for (size_t i = 0; i < size; ++i)
            out[i] = row[i] - up[i];
        break;
    case FilterAverage:
        for (size_t i = 0; i < left; ++i)
            out[i] = row[i] - (up[i] >> 1);
        for (size_t i = left; i < size; ++i)
            out[i] = row[i] - ((row[i - bpp] + up[i]) >> 1);
        break;
    case FilterPaeth:
        for (size_t i = 0; i < left; ++i)
            out[i] = row[i] - up[i];
        for (size_t i = left; i < size; ++i)
            out[i] = row[i] - paeth(row[i - bpp], up[i], up[i - bpp]);
        break;
    default:
        break;
    }
}

// Image rows as PNG wants them: RGB or RGBA bytes.
void unpackRow(const QImage &image, int y, int channels, unsigned char *out)
{
    const auto *pixels = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    const int width = image.width();
    if (channels == 3) {
        for (int x = 0; x < width; ++x, out += 3) {
            out[0] = qRed(pixels[x]);
            out[1] = qGreen(pixels[x]);
            out[2] = qBlue(pixels[x]);
        }
    } else {
        for (int x = 0; x < width; ++x, out += 4) {
            out[0] = qRed(pixels[x]);
            out[1] = qGreen(pixels[x]);
            out[2] = qBlue(pixels[x]);
            out[3] = qAlpha(pixels[x]);
        }
    }
}

// Filters one row (led by its filter byte) given the row above, zeros above the first.
void filterRow(const unsigned char *current, const unsigned char *above, const Layout &layout,
               unsigned char *candidate, unsigned char *out)
{
    const size_t size = layout.rowBytes();
    unsigned best = ~0u;
    for (int f = FilterNone; f < FilterCount; ++f) {
        applyFilter(Filter(f), current, above, size, layout.channels, candidate);
        const unsigned w = weight(candidate, size);
        if (w < best) {
            best = w;
            out[0] = static_cast<unsigned char>(f);
            std::memcpy(out + 1, candidate, size);
        }
    }
}

// Walks the filtered rows from a given row on, keeping only the row above and the current one.
class RowFilter
{
public:
    RowFilter(const QImage &image, const Layout &layout, int first)
        : m_image(image)
        , m_layout(layout)
        , m_y(first)
        , m_previous(layout.rowBytes(), 0)
        , m_current(layout.rowBytes())
        , m_candidate(layout.rowBytes())
        , m_filtered(layout.filteredRowBytes())
    {
        if (first > 0)
            unpackRow(image, first - 1, layout.channels, m_previous.data());
    }

    const unsigned char *next()
    {
        unpackRow(m_image, m_y++, m_layout.channels, m_current.data());
        filterRow(m_current.data(), m_previous.data(), m_layout, m_candidate.data(), m_filtered.data());
        std::swap(m_previous, m_current);
        return m_filtered.data();
    }

private:
    const QImage &m_image;
    const Layout &m_layout;
    int m_y;
    std::vector<unsigned char> m_previous, m_current, m_candidate, m_filtered;
};

struct Slice
{
    int first = 0;
    int last = 0;
    bool final = false;
    // Uninitialised on purpose: only the bytes deflate writes are ever touched.
    std::unique_ptr<unsigned char[]> deflated;
    size_t deflatedSize = 0;
    uLong adler = 1;
    bool ok = false;
};

// The filtered bytes that precede row first in the stream, at most one window of them: filtering
// depends only on a row and the one above, so every slice can rebuild them on its own.
std::vector<unsigned char> windowBefore(const QImage &image, const Layout &layout, int first)
{
    const size_t rowBytes = layout.filteredRowBytes();
    const int rows = std::min<int>(first, int((windowSize + rowBytes - 1) / rowBytes));
    std::vector<unsigned char> bytes(rowBytes * rows);
    RowFilter filter(image, layout, first - rows);
    for (int i = 0; i < rows; ++i)
        std::memcpy(bytes.data() + rowBytes * i, filter.next(), rowBytes);
    if (bytes.size() > size_t(windowSize))
        bytes.erase(bytes.begin(), bytes.end() - windowSize);
    return bytes;
}

// Raw deflate of one slice's rows; every slice but the last ends on a byte boundary so the slices join.
void deflateSlice(const QImage &image, const Layout &layout, Slice &slice)
{
    z_stream stream = {};
    if (deflateInit2(&stream, compressionLevel, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK)
        return;
    if (slice.first > 0) {
        const std::vector<unsigned char> window = windowBefore(image, layout, slice.first);
        deflateSetDictionary(&stream, window.data(), uInt(window.size()));
    }
    const size_t rowBytes = layout.filteredRowBytes();
    const size_t capacity = deflateBound(&stream, uLong(rowBytes * (slice.last - slice.first))) + 64;
    slice.deflated.reset(new unsigned char[capacity]);
    stream.next_out = slice.deflated.get();
    stream.avail_out = uInt(capacity);
    RowFilter filter(image, layout, slice.first);
    bool ok = true;
    for (int y = slice.first; y < slice.last && ok; ++y) {
        const unsigned char *row = filter.next();
        slice.adler = adler32(slice.adler, row, uInt(rowBytes));
        stream.next_in = const_cast<unsigned char *>(row);
        stream.avail_in = uInt(rowBytes);
        ok = deflate(&stream, Z_NO_FLUSH) == Z_OK && stream.avail_in == 0;
    }
    if (ok) {
        const int result = deflate(&stream, slice.final ? Z_FINISH : Z_SYNC_FLUSH);
        ok = slice.final ? result == Z_STREAM_END : result == Z_OK;
    }
    slice.ok = ok;
    slice.deflatedSize = stream.total_out;
    deflateEnd(&stream);
}

// Chunks are written into a buffer sized in advance: the image is copied once, into the result.
class ChunkWriter
{
public:
    explicit ChunkWriter(QByteArray &png)
        : m_out(reinterpret_cast<unsigned char *>(png.data()))
    { }

    void raw(const void *data, size_t size)
    {
        std::memcpy(m_out, data, size);
        m_out += size;
    }
    void beginChunk(const char *type, size_t size)
    {
        unsigned char header[8];
        qToBigEndian<quint32>(quint32(size), header);
        std::memcpy(header + 4, type, 4);
        raw(header, 8);
        m_chunkStart = m_out - 4;
    }
    void endChunk()
    {
        unsigned char trailer[4];
        qToBigEndian<quint32>(quint32(crc32_z(0, m_chunkStart, size_t(m_out - m_chunkStart))), trailer);
        raw(trailer, 4);
    }

private:
    unsigned char *m_out;
    const unsigned char *m_chunkStart = nullptr;
};

void writeHeader(ChunkWriter &writer, const Layout &layout)
{
    writer.raw("\x89PNG\r\n\x1a\n", 8);
    unsigned char ihdr[13];
    qToBigEndian<quint32>(quint32(layout.width), ihdr);
    qToBigEndian<quint32>(quint32(layout.height), ihdr + 4);
    ihdr[8] = 8; // bits per channel
    ihdr[9] = layout.channels == 4 ? 6 : 2; // RGBA or RGB
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    writer.beginChunk("IHDR", sizeof(ihdr));
    writer.raw(ihdr, sizeof(ihdr));
    writer.endChunk();
}

int sliceCount(int height, int threads)
{
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, std::min(threads, height / minRowsPerSlice));
}

template<typename Work> void runParallel(int count, Work work)
{
    std::vector<std::thread> workers;
    for (int i = 1; i < count; ++i)
        workers.emplace_back(work, i);
    work(0);
    for (std::thread &worker : workers)
        worker.join();
}

} // namespace

QByteArray PngEncoder::encode(const QImage &source, int threads)
{
    if (source.isNull())
        return QByteArray();
    const QImage image
        = source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    Layout layout;
    layout.width = image.width();
    layout.height = image.height();
    layout.channels = image.hasAlphaChannel() ? 4 : 3;

    const int count = sliceCount(layout.height, threads);
    std::vector<Slice> slices(count);
    for (int i = 0; i < count; ++i) {
        slices[i].first = int(qint64(layout.height) * i / count);
        slices[i].last = int(qint64(layout.height) * (i + 1) / count);
        slices[i].final = i == count - 1;
    }
    runParallel(count, [&](int i) { deflateSlice(image, layout, slices[i]); });

    const unsigned char zlibHeader[2] = { 0x78, 0x9c };
    size_t idatSize = sizeof(zlibHeader) + 4;
    uLong adler = 1;
    for (const Slice &slice : slices) {
        if (!slice.ok)
            return QByteArray();
        idatSize += slice.deflatedSize;
        const size_t rawSize = layout.filteredRowBytes() * size_t(slice.last - slice.first);
        adler = adler32_combine(adler, slice.adler, z_off_t(rawSize));
    }
    // Signature and IHDR, the IDAT chunk around the stream, IEND.
    QByteArray png(qsizetype(8 + 25 + 12 + idatSize + 12), Qt::Uninitialized);
    ChunkWriter writer(png);
    writeHeader(writer, layout);
    writer.beginChunk("IDAT", idatSize);
    writer.raw(zlibHeader, sizeof(zlibHeader));
    for (const Slice &slice : slices)
        writer.raw(slice.deflated.get(), slice.deflatedSize);
    unsigned char checksum[4];
    qToBigEndian<quint32>(quint32(adler), checksum);
    writer.raw(checksum, 4);
    writer.endChunk();
    writer.beginChunk("IEND", 0);
    writer.endChunk();
    return png;
}
