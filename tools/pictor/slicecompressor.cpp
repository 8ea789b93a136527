#include "tools/pictor/slicecompressor.h"

#include "tools/pictor/deflatejoint.h"
#include "tools/pictor/runlengthdeflater.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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

} // namespace

void SliceCompressor::LibdeflateCompressorFree::operator()(libdeflate_compressor *compressor) const
{
    libdeflate_free_compressor(compressor);
}

SliceCompressor::SliceCompressor(const RowLayout &layout, int largestSlice)
    : m_layout(layout)
    , m_rows(layout)
    , m_filteredSize(layout.filteredRowBytes() * largestSlice)
    , m_filtered(new unsigned char[m_filteredSize])
    , m_capacity(capacityFor(m_filteredSize))
    , m_out(new unsigned char[m_capacity])
{ }

SliceCompressor::~SliceCompressor() = default;

void SliceCompressor::compressSlice(const QImage &image, ImageSlice &slice)
{
    const size_t size = m_layout.filteredRowBytes() * size_t(slice.last - slice.first);
    const quint64 magnitudes
        = m_rows.filterRows(image, slice.first, slice.last - slice.first, m_filtered.get());
    slice.adler = libdeflate_adler32(1, m_filtered.get(), size);
    const LiteralEstimate literals = estimateLiterals(m_filtered.get(), size);
    const bool noisy
        = literals.share >= flatShare && double(magnitudes) > noisyMagnitude * literals.share * double(size);
    size_t deflated = deflateWithLibdeflate(noisy || literals.share < flatShare ? Deep : Smooth, size);
    if (deflated == 0)
        return;
    const bool literal = (noisy || literals.share < plainShare)
        && double(deflated) > literalOverhead * literals.bytes
        && deflateLiterally(size, slice.final, deflated);
    if (!literal && !slice.final && !joint().open(m_out.get(), deflated))
        return;
    slice.ok = true;
    // Kept in a block of its own size: the room for the worst case is touched only as far as one
    // slice reaches, once per thread.
    slice.deflated.size = deflated;
    slice.deflated.data.reset(new unsigned char[deflated]);
    std::memcpy(slice.deflated.data.get(), m_out.get(), deflated);
}

// Either deflater's bound (zlib's whole-stream bound covers its raw streams); the padding also
// covers the few bytes a sync flush adds past it.
size_t SliceCompressor::capacityFor(size_t size)
{
    return std::max<size_t>(libdeflate_deflate_compress_bound(nullptr, size), compressBound(uLong(size)))
        + DeflateJoint::padding;
}

// A complete stream in m_out, or 0.
size_t SliceCompressor::deflateWithLibdeflate(Search search, size_t size)
{
    auto &compressor = m_libdeflate[search];
    if (!compressor)
        compressor.reset(libdeflate_alloc_compressor(search == Deep ? deepLevel : smoothLevel));
    if (!compressor)
        return 0;
    return libdeflate_deflate_compress(compressor.get(), m_filtered.get(), size, m_out.get(),
                                       m_capacity - DeflateJoint::padding);
}

// Replaces the stream in m_out by literals and runs where they come out smaller; the new one is left
// open unless final.
bool SliceCompressor::deflateLiterally(size_t size, bool final, size_t &deflated)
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

DeflateJoint &SliceCompressor::joint()
{
    if (!m_joint)
        m_joint = std::make_unique<DeflateJoint>();
    return *m_joint;
}
