/*
 * Sets up one zlib raw-deflate stream with the run-length strategy at construction and resets it
 * for each slice, so every slice starts fresh while the single z_stream is reused.
 */
#include "tools/pictor/runlengthdeflater.h"

namespace {

const int windowBits = 15;
// Large blocks: fewer code tables.
const int memoryLevel = 9;

} // namespace

// Negative window bits give raw deflate with no zlib header or trailer; if setup fails, m_ready
// stays false and every slice fails.
RunLengthDeflater::RunLengthDeflater()
    : m_ready(deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -windowBits, memoryLevel, Z_RLE)
              == Z_OK)
{ }

RunLengthDeflater::~RunLengthDeflater()
{
    if (m_ready)
        deflateEnd(&m_stream);
}

bool RunLengthDeflater::deflateSlice(const unsigned char *in, size_t size, bool final, unsigned char *out,
                                     size_t capacity, size_t &deflated)
{
    if (!m_ready || deflateReset(&m_stream) != Z_OK)
        return false;
    m_stream.next_in = const_cast<unsigned char *>(in);
    m_stream.avail_in = uInt(size);
    m_stream.next_out = out;
    m_stream.avail_out = uInt(capacity);
    const int result = deflate(&m_stream, final ? Z_FINISH : Z_SYNC_FLUSH);
    deflated = capacity - m_stream.avail_out;
    // An open slice counts only if all input was taken and output room was left, since with no
    // room zlib may still hold flushed bytes back.
    return final ? result == Z_STREAM_END
                 : result == Z_OK && m_stream.avail_in == 0 && m_stream.avail_out > 0;
}
