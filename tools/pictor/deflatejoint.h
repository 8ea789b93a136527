#pragma once

#include <zlib.h>

#include <cstddef>

// Opens the end of a complete raw deflate stream, so that another can follow it as one stream: the
// last block's final mark is cleared and the end padded to a byte boundary with empty blocks. Blocks
// carry no length, so the last one is found by decoding the stream. One joint serves one thread.
class DeflateJoint
{
public:
    // Bytes the padding may add to a stream.
    static const size_t padding = 8;

    DeflateJoint();
    ~DeflateJoint();
    DeflateJoint(const DeflateJoint &) = delete;
    DeflateJoint &operator=(const DeflateJoint &) = delete;

    // data holds size bytes of a stream and room for the padding; size becomes the open stream's
    // length. False for a stream that is not complete or not valid.
    bool open(unsigned char *data, size_t &size);

private:
    static size_t padToByte(unsigned char *data, size_t size, int usedBits);

    z_stream m_stream = {};
    const bool m_ready;
    unsigned char m_scratch[64 * 1024];
};
