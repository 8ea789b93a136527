#pragma once

#include <zlib.h>

#include <cstddef>

// Raw deflate by zlib with literals and runs alone, for the slices where matches do not pay.
class RunLengthDeflater
{
public:
    RunLengthDeflater();
    ~RunLengthDeflater();
    RunLengthDeflater(const RunLengthDeflater &) = delete;
    RunLengthDeflater &operator=(const RunLengthDeflater &) = delete;

    // A sync flush ends the slice open, on a byte boundary, ready for the next one to follow.
    bool deflateSlice(const unsigned char *in, size_t size, bool final, unsigned char *out, size_t capacity,
                      size_t &deflated);

private:
    z_stream m_stream = {};
    const bool m_ready;
};
