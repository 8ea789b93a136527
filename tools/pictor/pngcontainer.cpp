#include "tools/pictor/pngcontainer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <QByteArray>
#include <QtEndian>

#include <cstring>

namespace {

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

void writeHeader(ChunkWriter &writer, const RowLayout &layout)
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

// The zlib stream's header (deflate, 32 KiB window, default level) and its Adler-32 over the
// filtered rows of every slice.
const unsigned char zlibHeader[2] = { 0x78, 0x9c };

uLong streamAdler(const RowLayout &layout, const std::vector<ImageSlice> &slices)
{
    uLong adler = 1;
    for (const ImageSlice &slice : slices) {
        const size_t rawSize = layout.filteredRowBytes() * size_t(slice.last - slice.first);
        adler = adler32_combine(adler, slice.adler, z_off_t(rawSize));
    }
    return adler;
}

size_t imageDataSize(const std::vector<ImageSlice> &slices)
{
    size_t size = sizeof(zlibHeader) + 4;
    for (const ImageSlice &slice : slices)
        size += slice.deflated.size;
    return size;
}

} // namespace

EncodedPng PngContainer::assemble(const RowLayout &layout, std::vector<ImageSlice> &slices)
{
    // Signature and IHDR, then the IDAT chunk around the stream, whose slices stay where they are.
    QByteArray head;
    ChunkWriter headWriter(head);
    writeHeader(headWriter, layout);
    headWriter.beginChunk("IDAT", imageDataSize(slices));
    headWriter.raw(zlibHeader, sizeof(zlibHeader));
    uLong crc = headWriter.openCrc();
    std::vector<EncodedPng::Part> body;
    body.reserve(slices.size());
    for (ImageSlice &slice : slices) {
        crc = libdeflate_crc32(uint32_t(crc), slice.deflated.data.get(), slice.deflated.size);
        body.push_back(std::move(slice.deflated));
    }
    QByteArray tail;
    ChunkWriter tailWriter(tail);
    unsigned char checksum[4];
    qToBigEndian<quint32>(quint32(streamAdler(layout, slices)), checksum);
    tailWriter.raw(checksum, 4);
    tailWriter.endChunk(crc);
    tailWriter.beginChunk("IEND", 0);
    tailWriter.endChunk();
    return EncodedPng(std::move(head), std::move(body), std::move(tail));
}
