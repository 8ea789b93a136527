#pragma once

#include "tools/pictor/encodedpng.h"
#include "tools/pictor/rowfilter.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <memory>

class DeflateJoint;
class RunLengthDeflater;
struct libdeflate_compressor;

// A stretch of rows, deflated on its own; every slice but the final one is left open on a byte
// boundary, so that the slices join into one stream.
struct ImageSlice
{
    int first = 0;
    int last = 0;
    bool final = false;
    EncodedPng::Part deflated;
    // Of the filtered rows.
    std::uint32_t adler = 1;
    bool ok = false;
};

// One compressor per thread with its buffers, reused from slice to slice. Each slice is deflated by
// libdeflate, with a shallower search on smooth pictures than on text, plain colour and noise, or by
// zlib's literals and runs alone where those come out smaller. Each deflater is set up when the
// thread first meets a slice that needs it.
class SliceCompressor
{
public:
    // The largest slice in rows.
    SliceCompressor(const RowLayout &layout, int largestSlice);
    ~SliceCompressor();
    SliceCompressor(const SliceCompressor &) = delete;
    SliceCompressor &operator=(const SliceCompressor &) = delete;

    // Raw deflate of the slice's rows into the slice, ok set when it succeeded.
    void compressSlice(const QImage &image, ImageSlice &slice);

private:
    enum Search { Smooth, Deep };

    struct LibdeflateCompressorFree
    {
        void operator()(libdeflate_compressor *compressor) const;
    };

    static size_t capacityFor(size_t size);
    size_t deflateWithLibdeflate(Search search, size_t size);
    bool deflateLiterally(size_t size, bool final, size_t &deflated);
    DeflateJoint &joint();

    const RowLayout m_layout;
    RowFilter m_rows;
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
