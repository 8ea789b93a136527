#include "tools/pictor/pngencoder.h"

#include "framework/platform/memory.h"
#include "tools/pictor/deflatejoint.h"
#include "tools/pictor/encodedpng.h"

#include <libdeflate.h>
#include <zlib.h>

#include <QtEndian>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Slices with fewer of their filtered bytes outside runs of zeros are text and plain colour...
const double flatShare = 0.1;
// ...and with fewer still plain colour alone. Of the others, those whose bytes outside the runs
// average more than this magnitude are picture noise (photos, rendered gradients), however much of
// them windows cover, the rest smooth pictures.
const double plainShare = 0.01;
const double noisyMagnitude = 2.0;
// On smooth pictures this level, in half the time of the default one, stays well under the default
// writer's size.
const int smoothLevel = 4;
// Text, plain colour and noise need a deeper search to stay under it: on the first two its long
// matches come cheap, on noise it finds the text and plain stretches that share the rows.
const int deepLevel = 7;
// On noise the short matches that libdeflate takes cost more than the literals they replace, and on
// plain colour it codes the long runs a little worse: there literals and runs alone (zlib's
// run-length strategy) come out smaller, and cheaply. They are tried only when their estimate, the
// entropy of the bytes outside runs with this much for whole-bit codes and block tables, comes under
// what libdeflate made, and kept only when smaller. Elsewhere the time is not worth it: text needs
// its matches, and on smooth pictures, where they might win, they would add half to the time.
const double literalOverhead = 1.01;
// One byte in this many is counted for the estimate: prime to the bytes per pixel, so that every
// channel is sampled, and plenty for an estimate that only decides whether to try.
const size_t entropyStride = 5;
const int zlibWindowBits = 15;
// Large blocks: fewer code tables.
const int zlibMemoryLevel = 9;
// Rows are deflated in slices of about this many bytes, handed to whichever thread is free: screen
// content compresses very unevenly (text rows fly, picture rows crawl), so equal shares per thread
// would leave most threads idle while one finishes.
const size_t minSliceBytes = 384 * 1024;
const int slicesPerThread = 4;
const size_t singleThreadSliceBytes = 2 * 1024 * 1024;

enum Filter : unsigned char { FilterNone, FilterSub, FilterUp, FilterAverage, FilterPaeth };

struct Layout
{
    int width = 0;
    int height = 0;
    int channels = 0;
    size_t rowBytes() const { return size_t(width) * channels; }
    size_t filteredRowBytes() const { return rowBytes() + 1; }
};

// Each row sits in a buffer with zeros before it, so that the pixel left of the first one reads as
// zero, as PNG defines it, without a case of its own.
const size_t rowLead = 16;

// The filtered byte read as a signed value, by magnitude: min(v, -v) in eight bits.
inline unsigned magnitude(unsigned char value) { return std::min<unsigned char>(value, -value); }

inline int paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

inline unsigned char predict(Filter filter, int a, int b, int c)
{
    switch (filter) {
    case FilterSub:
        return a;
    case FilterUp:
        return b;
    case FilterAverage:
        return (a + b) >> 1;
    case FilterPaeth:
        return paeth(a, b, c);
    default:
        return 0;
    }
}

#ifdef __SSE2__
// Sixteen bytes at a time: a is the byte one pixel to the left, b the one above, c above and left.
namespace wide {

inline __m128i load(const unsigned char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

inline __m128i select(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

inline __m128i paeth16(__m128i a, __m128i b, __m128i c)
{
    const __m128i pa = abs16(_mm_sub_epi16(b, c));
    const __m128i pb = abs16(_mm_sub_epi16(a, c));
    const __m128i pc = abs16(_mm_add_epi16(_mm_sub_epi16(b, c), _mm_sub_epi16(a, c)));
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    return select(notA, select(_mm_cmpgt_epi16(pb, pc), c, b), a);
}

inline __m128i paeth(__m128i a, __m128i b, __m128i c)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i low
        = paeth16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i high
        = paeth16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
    return _mm_packus_epi16(low, high);
}

// (a + b) >> 1 without overflow: the rounded-up average less the bit it rounded.
inline __m128i average(__m128i a, __m128i b)
{
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

inline __m128i predict(Filter filter, __m128i a, __m128i b, __m128i c)
{
    switch (filter) {
    case FilterSub:
        return a;
    case FilterUp:
        return b;
    case FilterAverage:
        return average(a, b);
    case FilterPaeth:
        return paeth(a, b, c);
    default:
        return _mm_setzero_si128();
    }
}

// The magnitudes of sixteen residual bytes, summed into the two halves.
inline __m128i magnitudes(__m128i residual)
{
    const __m128i zero = _mm_setzero_si128();
    return _mm_sad_epu8(_mm_min_epu8(residual, _mm_sub_epi8(zero, residual)), zero);
}

inline unsigned total(__m128i sums)
{
    return unsigned(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

} // namespace wide
#endif

struct FilterChoice
{
    Filter filter;
    unsigned magnitudes;
};

// The filter whose output has the smallest sum of magnitudes, the usual heuristic for the cheapest
// to deflate; the sums of all five come from one pass over the row, and only the winner is written.
template<int bpp> FilterChoice cheapestFilter(const unsigned char *row, const unsigned char *up, size_t size)
{
    unsigned sums[FilterPaeth + 1] = {};
    size_t i = 0;
#ifdef __SSE2__
    __m128i wideSums[FilterPaeth + 1] = {};
    for (; i + 16 <= size; i += 16) {
        const __m128i x = wide::load(row + i), a = wide::load(row + i - bpp);
        const __m128i b = wide::load(up + i), c = wide::load(up + i - bpp);
        wideSums[FilterNone] = _mm_add_epi64(wideSums[FilterNone], wide::magnitudes(x));
        wideSums[FilterSub] = _mm_add_epi64(wideSums[FilterSub], wide::magnitudes(_mm_sub_epi8(x, a)));
        wideSums[FilterUp] = _mm_add_epi64(wideSums[FilterUp], wide::magnitudes(_mm_sub_epi8(x, b)));
        wideSums[FilterAverage]
            = _mm_add_epi64(wideSums[FilterAverage], wide::magnitudes(_mm_sub_epi8(x, wide::average(a, b))));
        wideSums[FilterPaeth]
            = _mm_add_epi64(wideSums[FilterPaeth], wide::magnitudes(_mm_sub_epi8(x, wide::paeth(a, b, c))));
    }
    for (int f = FilterNone; f <= FilterPaeth; ++f)
        sums[f] = wide::total(wideSums[f]);
#endif
    for (; i < size; ++i) {
        const int a = row[i - bpp], b = up[i], c = up[i - bpp];
        sums[FilterNone] += magnitude(row[i]);
        sums[FilterSub] += magnitude(row[i] - a);
        sums[FilterUp] += magnitude(row[i] - b);
        sums[FilterAverage] += magnitude(row[i] - ((a + b) >> 1));
        sums[FilterPaeth] += magnitude(row[i] - paeth(a, b, c));
    }
    // Ties go to the filter with the smaller number.
    const unsigned *cheapest = std::min_element(std::begin(sums), std::end(sums));
    return { Filter(cheapest - std::begin(sums)), *cheapest };
}

template<int bpp>
void applyFilter(Filter filter, const unsigned char *row, const unsigned char *up, size_t size,
                 unsigned char *out)
{
    size_t i = 0;
#ifdef __SSE2__
    for (; i + 16 <= size; i += 16) {
        const __m128i prediction
            = wide::predict(filter, wide::load(row + i - bpp), wide::load(up + i), wide::load(up + i - bpp));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_sub_epi8(wide::load(row + i), prediction));
    }
#endif
    for (; i < size; ++i)
        out[i] = row[i] - predict(filter, row[i - bpp], up[i], up[i - bpp]);
}

// Filters one row into out, led by its filter byte, given the row above (zeros above the first);
// returns the sum of the magnitudes written.
template<int bpp>
unsigned filterRow(const unsigned char *row, const unsigned char *up, size_t size, unsigned char *out)
{
    const FilterChoice choice = cheapestFilter<bpp>(row, up, size);
    out[0] = choice.filter;
    applyFilter<bpp>(choice.filter, row, up, size, out + 1);
    return choice.magnitudes;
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

bool repeatsRowAbove(const QImage &image, int y)
{
    return y > 0 && std::memcmp(image.constScanLine(y), image.constScanLine(y - 1), image.width() * 4) == 0;
}

// The row being filtered and the one above it, as unpacked bytes after a lead of zeros.
class RowPair
{
public:
    explicit RowPair(size_t rowBytes)
        : m_above(rowLead + rowBytes, 0)
        , m_current(rowLead + rowBytes, 0)
    { }
    unsigned char *above() { return m_above.data() + rowLead; }
    unsigned char *current() { return m_current.data() + rowLead; }
    void advance() { std::swap(m_above, m_current); }

private:
    std::vector<unsigned char> m_above, m_current;
};

// Walks the filtered rows of the image from a given row on. Rows are filtered from the image's own
// pixels, so a walk can begin anywhere, apart from the others.
class RowFilter
{
public:
    RowFilter(const QImage &image, const Layout &layout, RowPair &rows, int first)
        : m_image(image)
        , m_layout(layout)
        , m_rows(rows)
        , m_y(first)
    {
        if (first > 0)
            unpackRow(image, first - 1, layout.channels, rows.above());
        else
            std::memset(rows.above(), 0, layout.rowBytes());
    }

    // Filters the next count rows into out, one after the other; returns the sum of the magnitudes
    // of the filtered bytes.
    quint64 next(int count, unsigned char *out)
    {
        quint64 magnitudes = 0;
        for (int i = 0; i < count; ++i, out += m_layout.filteredRowBytes())
            magnitudes += filterNext(out);
        return magnitudes;
    }

private:
    unsigned filterNext(unsigned char *out)
    {
        const size_t size = m_layout.rowBytes();
        const int y = m_y++;
        // A row like the one above (the plain stretches of a screen) is all zeros after Up, the best
        // any filter can do.
        if (repeatsRowAbove(m_image, y)) {
            out[0] = FilterUp;
            std::memset(out + 1, 0, size);
            return 0;
        }
        unpackRow(m_image, y, m_layout.channels, m_rows.current());
        const unsigned magnitudes = m_layout.channels == 3
            ? filterRow<3>(m_rows.current(), m_rows.above(), size, out)
            : filterRow<4>(m_rows.current(), m_rows.above(), size, out);
        m_rows.advance();
        return magnitudes;
    }

    const QImage &m_image;
    const Layout &m_layout;
    RowPair &m_rows;
    int m_y;
};

struct Slice
{
    int first = 0;
    int last = 0;
    bool final = false;
    EncodedPng::Part deflated;
    uLong adler = 1;
    bool ok = false;
};

struct LiteralEstimate
{
    // What literals coded by their own frequencies need at the least, runs of zeros (the plain
    // stretches) taken as free.
    double bytes = 0;
    // The share of the bytes outside those runs.
    double share = 0;
};

LiteralEstimate estimateLiterals(const unsigned char *data, size_t size)
{
    size_t counts[256] = {};
    size_t sampled = 0;
    for (size_t i = 1; i + 1 < size; i += entropyStride) {
        if (data[i] == 0 && data[i - 1] == 0 && data[i + 1] == 0)
            continue;
        ++counts[data[i]];
        ++sampled;
    }
    if (sampled == 0)
        return {};
    double bits = double(sampled) * std::log2(double(sampled));
    for (size_t count : counts) {
        if (count > 0)
            bits -= double(count) * std::log2(double(count));
    }
    return { bits / 8 * entropyStride, double(sampled) * entropyStride / double(size) };
}

// Raw deflate by zlib with literals and runs alone, for the slices where matches do not pay.
class RunLengthDeflater
{
public:
    RunLengthDeflater()
        : m_ready(deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -zlibWindowBits, zlibMemoryLevel,
                               Z_RLE)
                  == Z_OK)
    { }
    ~RunLengthDeflater()
    {
        if (m_ready)
            deflateEnd(&m_stream);
    }
    RunLengthDeflater(const RunLengthDeflater &) = delete;
    RunLengthDeflater &operator=(const RunLengthDeflater &) = delete;

    // A sync flush ends the slice open, on a byte boundary, ready for the next one to follow.
    bool deflateSlice(const unsigned char *in, size_t size, bool final, unsigned char *out, size_t capacity,
                      size_t &deflated)
    {
        if (!m_ready || deflateReset(&m_stream) != Z_OK)
            return false;
        m_stream.next_in = const_cast<unsigned char *>(in);
        m_stream.avail_in = uInt(size);
        m_stream.next_out = out;
        m_stream.avail_out = uInt(capacity);
        const int result = deflate(&m_stream, final ? Z_FINISH : Z_SYNC_FLUSH);
        deflated = capacity - m_stream.avail_out;
        return final ? result == Z_STREAM_END
                     : result == Z_OK && m_stream.avail_in == 0 && m_stream.avail_out > 0;
    }

private:
    z_stream m_stream = {};
    const bool m_ready;
};

struct LibdeflateCompressorFree
{
    void operator()(libdeflate_compressor *compressor) const { libdeflate_free_compressor(compressor); }
};

// One compressor per thread with its buffers, reused from slice to slice. Each deflater is set up
// when the thread first meets a slice that needs it.
class SliceCompressor
{
public:
    // The largest slice in rows.
    SliceCompressor(const Layout &layout, int largestSlice)
        : m_layout(layout)
        , m_rows(layout.rowBytes())
        , m_filteredSize(layout.filteredRowBytes() * largestSlice)
        , m_filtered(new unsigned char[m_filteredSize])
        , m_capacity(capacityFor(m_filteredSize))
        , m_out(new unsigned char[m_capacity])
    { }

    // Raw deflate of the slice's rows; every slice but the last is left open on a byte boundary, so
    // that the slices join into one stream.
    void compressSlice(const QImage &image, Slice &slice)
    {
        const size_t size = m_layout.filteredRowBytes() * size_t(slice.last - slice.first);
        const quint64 magnitudes = RowFilter(image, m_layout, m_rows, slice.first)
                                       .next(slice.last - slice.first, m_filtered.get());
        slice.adler = libdeflate_adler32(1, m_filtered.get(), size);
        const LiteralEstimate literals = estimateLiterals(m_filtered.get(), size);
        const bool noisy = literals.share >= flatShare
            && double(magnitudes) > noisyMagnitude * literals.share * double(size);
        size_t deflated = deflateWithLibdeflate(noisy || literals.share < flatShare ? Deep : Smooth, size);
        if (deflated == 0)
            return;
        const bool literal = (noisy || literals.share < plainShare)
            && double(deflated) > literalOverhead * literals.bytes
            && deflateLiterally(size, slice.final, deflated);
        if (!literal && !slice.final && !joint().open(m_out.get(), deflated))
            return;
        slice.ok = true;
        // Kept in a block of its own size: the room for the worst case is touched only as far as
        // one slice reaches, once per thread.
        slice.deflated.size = deflated;
        slice.deflated.data.reset(new unsigned char[deflated]);
        std::memcpy(slice.deflated.data.get(), m_out.get(), deflated);
    }

private:
    enum Search { Smooth, Deep };

    // Either deflater's bound (zlib's whole-stream bound covers its raw streams); the padding also
    // covers the few bytes a sync flush adds past it.
    static size_t capacityFor(size_t size)
    {
        return std::max<size_t>(libdeflate_deflate_compress_bound(nullptr, size), compressBound(uLong(size)))
            + DeflateJoint::padding;
    }

    // A complete stream in m_out, or 0.
    size_t deflateWithLibdeflate(Search search, size_t size)
    {
        auto &compressor = m_libdeflate[search];
        if (!compressor)
            compressor.reset(libdeflate_alloc_compressor(search == Deep ? deepLevel : smoothLevel));
        if (!compressor)
            return 0;
        return libdeflate_deflate_compress(compressor.get(), m_filtered.get(), size, m_out.get(),
                                           m_capacity - DeflateJoint::padding);
    }

    // Replaces the stream in m_out by literals and runs where they come out smaller; the new one is
    // left open unless final.
    bool deflateLiterally(size_t size, bool final, size_t &deflated)
    {
        if (!m_runLength) {
            m_runLength = std::make_unique<RunLengthDeflater>();
            m_literalOut.reset(new unsigned char[m_capacity]);
        }
        size_t literal = 0;
        if (!m_runLength->deflateSlice(m_filtered.get(), size, final, m_literalOut.get(), m_capacity, literal)
            || literal >= deflated)
            return false;
        std::swap(m_out, m_literalOut);
        deflated = literal;
        return true;
    }

    DeflateJoint &joint()
    {
        if (!m_joint)
            m_joint = std::make_unique<DeflateJoint>();
        return *m_joint;
    }

    const Layout &m_layout;
    RowPair m_rows;
    const size_t m_filteredSize;
    // Uninitialised on purpose: every byte is written before it is read, and the compressor's output
    // touches only as much of its room as it needs.
    const std::unique_ptr<unsigned char[]> m_filtered;
    const size_t m_capacity;
    std::unique_ptr<unsigned char[]> m_out;
    std::unique_ptr<libdeflate_compressor, LibdeflateCompressorFree> m_libdeflate[Deep + 1];
    std::unique_ptr<RunLengthDeflater> m_runLength;
    std::unique_ptr<unsigned char[]> m_literalOut;
    std::unique_ptr<DeflateJoint> m_joint;
};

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

// Chunks as bytes, each closed by the checksum of its type and data. The chunk of the image data
// is begun in one writer and closed in another, its slices between them.
class ChunkWriter
{
public:
    explicit ChunkWriter(QByteArray &out)
        : m_out(out)
    { }

    void raw(const void *data, size_t size)
    {
        m_out.append(static_cast<const char *>(data), qsizetype(size));
    }
    void beginChunk(const char *type, size_t size)
    {
        unsigned char header[8];
        qToBigEndian<quint32>(quint32(size), header);
        std::memcpy(header + 4, type, 4);
        raw(header, 8);
        m_chunkStart = m_out.size() - 4;
    }
    // Closes the chunk begun last, or, in a writer that began none, the one its bytes carry on; crc
    // is the checksum of the chunk's bytes that came before them elsewhere.
    void endChunk(uLong crc = 0)
    {
        const auto *start = reinterpret_cast<const unsigned char *>(m_out.constData()) + m_chunkStart;
        crc = libdeflate_crc32(uint32_t(crc), start, size_t(m_out.size() - m_chunkStart));
        unsigned char trailer[4];
        qToBigEndian<quint32>(quint32(crc), trailer);
        raw(trailer, 4);
    }
    // The checksum so far of the chunk begun here, which goes on past the writer's bytes.
    uLong openCrc() const
    {
        const auto *start = reinterpret_cast<const unsigned char *>(m_out.constData()) + m_chunkStart;
        return libdeflate_crc32(0, start, size_t(m_out.size() - m_chunkStart));
    }

private:
    QByteArray &m_out;
    qsizetype m_chunkStart = 0;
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

int threadCount(int threads)
{
    return threads > 0 ? threads : int(std::max(1u, std::thread::hardware_concurrency()));
}

// Slices end on row boundaries. A single thread takes them one after the other, in slices large
// enough that their joins cost nothing, small enough that its buffers stay a fraction of the image.
std::vector<Slice> planSlices(const Layout &layout, int threads)
{
    const size_t total = layout.filteredRowBytes() * layout.height;
    const size_t wanted = threads == 1
        ? total / singleThreadSliceBytes
        : std::min<size_t>(size_t(threads) * slicesPerThread, total / minSliceBytes);
    const int count = int(std::clamp<size_t>(wanted, 1, size_t(layout.height)));
    std::vector<Slice> slices(count);
    for (int i = 0; i < count; ++i) {
        Slice &slice = slices[i];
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
void discardEncodedRows(const QImage &image, const Slice &slice)
{
    if (slice.last - slice.first < 2)
        return;
    auto *rows = const_cast<uchar *>(image.constScanLine(slice.first));
    Platform::discardPages(rows,
                           std::size_t(image.bytesPerLine()) * std::size_t(slice.last - 1 - slice.first));
}

// Deflates the slices on up to threads threads; the compressors are gone when it returns. With
// discardRows, the image's rows give their memory back as their slices are done.
bool compressSlices(const QImage &image, const Layout &layout, std::vector<Slice> &slices, int threads,
                    bool discardRows)
{
    int largestSlice = 0;
    for (const Slice &slice : slices)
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
    return std::all_of(slices.begin(), slices.end(), [](const Slice &slice) { return slice.ok; });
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
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (image.format() != format)
        image = std::move(image).convertToFormat(format);
    // Only an image that no one else holds may lose its rows' contents once they are encoded.
    const bool discardRows = image.isDetached();
    Layout layout;
    layout.width = image.width();
    layout.height = image.height();
    layout.channels = image.hasAlphaChannel() ? 4 : 3;

    std::vector<Slice> slices = planSlices(layout, threadCount(threads));
    if (!compressSlices(image, layout, slices, threadCount(threads), discardRows))
        return EncodedPng();

    const unsigned char zlibHeader[2] = { 0x78, 0x9c };
    size_t idatSize = sizeof(zlibHeader) + 4;
    uLong adler = 1;
    for (const Slice &slice : slices) {
        idatSize += slice.deflated.size;
        const size_t rawSize = layout.filteredRowBytes() * size_t(slice.last - slice.first);
        adler = adler32_combine(adler, slice.adler, z_off_t(rawSize));
    }
    // Signature and IHDR, then the IDAT chunk around the stream, whose slices stay where they are.
    QByteArray head;
    ChunkWriter headWriter(head);
    writeHeader(headWriter, layout);
    headWriter.beginChunk("IDAT", idatSize);
    headWriter.raw(zlibHeader, sizeof(zlibHeader));
    uLong crc = headWriter.openCrc();
    std::vector<EncodedPng::Part> body;
    body.reserve(slices.size());
    for (Slice &slice : slices) {
        crc = libdeflate_crc32(uint32_t(crc), slice.deflated.data.get(), slice.deflated.size);
        body.push_back(std::move(slice.deflated));
    }
    QByteArray tail;
    ChunkWriter tailWriter(tail);
    unsigned char checksum[4];
    qToBigEndian<quint32>(quint32(adler), checksum);
    tailWriter.raw(checksum, 4);
    tailWriter.endChunk(crc);
    tailWriter.beginChunk("IEND", 0);
    tailWriter.endChunk();
    return EncodedPng(std::move(head), std::move(body), std::move(tail));
}
