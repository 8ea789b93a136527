#include "tools/pictor/deflatejoint.h"

#include <cstdint>
#include <cstring>

namespace {

const int windowBits = 15;
const int inLastBlock = 64;
const int atBlockBoundary = 128;
// Not the last block, fixed codes, and the end-of-block code (seven zero bits): ten bits.
const uint32_t emptyFixedBlock = 1 << 1;
const int emptyFixedBlockBits = 10;
// Not the last block, stored: three bits, then, on the next byte boundary, a length of zero.
const int emptyStoredHeaderBits = 3;
const unsigned char emptyStoredLengths[4] = { 0x00, 0x00, 0xff, 0xff };

} // namespace

DeflateJoint::DeflateJoint()
    : m_ready(inflateInit2(&m_stream, -windowBits) == Z_OK)
{ }

DeflateJoint::~DeflateJoint()
{
    if (m_ready)
        inflateEnd(&m_stream);
}

bool DeflateJoint::open(unsigned char *data, size_t &size)
{
    if (!m_ready || inflateReset(&m_stream) != Z_OK)
        return false;
    m_stream.next_in = data;
    m_stream.avail_in = uInt(size);
    // Where the header of the block being decoded begins: its first bit is the final mark.
    unsigned char *header = data;
    int headerBit = 0;
    for (;;) {
        m_stream.next_out = m_scratch;
        m_stream.avail_out = sizeof(m_scratch);
        if (inflate(&m_stream, Z_BLOCK) != Z_OK)
            return false;
        if (!(m_stream.data_type & atBlockBoundary))
            continue;
        // The bits of the last byte read that are not yet decoded, at its top.
        const int unused = m_stream.data_type & 7;
        const int usedBits = unused == 0 ? 0 : 8 - unused;
        unsigned char *next = m_stream.next_in - (usedBits == 0 ? 0 : 1);
        if (m_stream.data_type & inLastBlock) {
            *header &= ~(1u << headerBit);
            size = padToByte(data, size_t(m_stream.next_in - data), usedBits);
            return true;
        }
        header = next;
        headerBit = usedBits;
    }
}

// Appends empty blocks after the used bits of the last byte: fixed-code ones reach the boundary from
// an even count, a stored one from an odd count.
size_t DeflateJoint::padToByte(unsigned char *data, size_t size, int usedBits)
{
    if (usedBits == 0)
        return size;
    size_t end = size - 1;
    uint64_t bits = data[end] & ((1u << usedBits) - 1);
    int count = usedBits;
    const bool stored = usedBits % 2 == 1;
    if (stored) {
        count = (count + emptyStoredHeaderBits + 7) / 8 * 8;
    } else {
        for (; count % 8 != 0; count += emptyFixedBlockBits)
            bits |= uint64_t(emptyFixedBlock) << count;
    }
    for (; count > 0; count -= 8, bits >>= 8)
        data[end++] = bits & 0xff;
    if (stored) {
        std::memcpy(data + end, emptyStoredLengths, sizeof(emptyStoredLengths));
        end += sizeof(emptyStoredLengths);
    }
    return end;
}
