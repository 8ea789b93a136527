#include "tools/pictor/pngencoder.h"

#include <zlib.h>

#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// Filters rows [first, last) into out (each row led by its filter byte).
void filterRows(const QImage &image, const Layout &layout, int first, int last, unsigned char *out)
{
    const size_t size = layout.rowBytes();
    // The row above the first image row counts as zeros.
    std::vector<unsigned char> previous(size, 0), current(size);
    std::vector<unsigned char> candidate(size);
    if (first > 0)
        unpackRow(image, first - 1, layout.channels, previous.data());
    for (int y = first; y < last; ++y, out += layout.filteredRowBytes()) {
        unpackRow(image, y, layout.channels, current.data());
        const unsigned char *above = previous.data();
        unsigned best = ~0u;
        for (int f = FilterNone; f < FilterCount; ++f) {
            applyFilter(Filter(f), current.data(), above, size, layout.channels, candidate.data());
            const unsigned w = weight(candidate.data(), size);
            if (w < best) {
                best = w;
                out[0] = static_cast<unsigned char>(f);
                std::memcpy(out + 1, candidate.data(), size);
            }
        }
        std::swap(previous, current);
    }
}

struct Slice
{
    const unsigned char *data = nullptr;
    size_t size = 0;
    const unsigned char *dictionary = nullptr;
    size_t dictionarySize = 0;
    bool last = false;
    std::vector<unsigned char> deflated;
    uLong adler = 1;
    bool ok = false;
};

// Raw deflate of one slice; every slice but the last ends on a byte boundary so the slices join.
void deflateSlice(Slice &slice)
{
    z_stream stream = {};
    if (deflateInit2(&stream, compressionLevel, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK)
        return;
    if (slice.dictionarySize)
        deflateSetDictionary(&stream, slice.dictionary, uInt(slice.dictionarySize));
    slice.deflated.resize(deflateBound(&stream, uLong(slice.size)) + 16);
    stream.next_in = const_cast<unsigned char *>(slice.data);
    stream.avail_in = uInt(slice.size);
    stream.next_out = slice.deflated.data();
    stream.avail_out = uInt(slice.deflated.size());
    const int result = deflate(&stream, slice.last ? Z_FINISH : Z_SYNC_FLUSH);
    slice.ok = slice.last ? result == Z_STREAM_END : result == Z_OK && stream.avail_in == 0;
    slice.deflated.resize(stream.total_out);
    deflateEnd(&stream);
    slice.adler = adler32(1, slice.data, uInt(slice.size));
}

void appendChunk(QByteArray &png, const char *type, const unsigned char *data, size_t size)
{
    unsigned char header[8];
    qToBigEndian<quint32>(quint32(size), header);
    std::memcpy(header + 4, type, 4);
    png.append(reinterpret_cast<const char *>(header), 8);
    if (size)
        png.append(reinterpret_cast<const char *>(data), qsizetype(size));
    uLong crc = crc32(0, header + 4, 4);
    if (size)
        crc = crc32_z(crc, data, size);
    unsigned char trailer[4];
    qToBigEndian<quint32>(quint32(crc), trailer);
    png.append(reinterpret_cast<const char *>(trailer), 4);
}

QByteArray headerChunk(const Layout &layout)
{
    unsigned char ihdr[13];
    qToBigEndian<quint32>(quint32(layout.width), ihdr);
    qToBigEndian<quint32>(quint32(layout.height), ihdr + 4);
    ihdr[8] = 8; // bits per channel
    ihdr[9] = layout.channels == 4 ? 6 : 2; // RGBA or RGB
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", ihdr, sizeof(ihdr));
    return png;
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
    std::vector<int> firstRow(count + 1);
    for (int i = 0; i <= count; ++i)
        firstRow[i] = int(qint64(layout.height) * i / count);
    std::vector<unsigned char> filtered(layout.filteredRowBytes() * size_t(layout.height));
    std::vector<Slice> slices(count);
    runParallel(count, [&](int i) {
        const size_t begin = layout.filteredRowBytes() * firstRow[i];
        const size_t end = layout.filteredRowBytes() * firstRow[i + 1];
        filterRows(image, layout, firstRow[i], firstRow[i + 1], filtered.data() + begin);
        Slice &slice = slices[i];
        slice.data = filtered.data() + begin;
        slice.size = end - begin;
        slice.last = i == count - 1;
    });
    runParallel(count, [&](int i) {
        Slice &slice = slices[i];
        if (i > 0) {
            slice.dictionarySize = std::min<size_t>(windowSize, slices[i - 1].size);
            slice.dictionary = slice.data - slice.dictionarySize;
        }
        deflateSlice(slice);
    });

    std::vector<unsigned char> idat = { 0x78, 0x9c };
    uLong adler = 1;
    for (const Slice &slice : slices) {
        if (!slice.ok)
            return QByteArray();
        idat.insert(idat.end(), slice.deflated.begin(), slice.deflated.end());
        adler = adler32_combine(adler, slice.adler, z_off_t(slice.size));
    }
    unsigned char checksum[4];
    qToBigEndian<quint32>(quint32(adler), checksum);
    idat.insert(idat.end(), checksum, checksum + 4);

    QByteArray png = headerChunk(layout);
    png.reserve(png.size() + qsizetype(idat.size()) + 24);
    appendChunk(png, "IDAT", idat.data(), idat.size());
    appendChunk(png, "IEND", nullptr, 0);
    return png;
}
