#pragma once

#include <QImage>

#include <cstddef>
#include <vector>

// The image's rows as PNG holds them: 8-bit RGB or RGBA, each filtered row led by its filter byte.
struct RowLayout
{
    int width = 0;
    int height = 0;
    int channels = 0;
    size_t rowBytes() const { return size_t(width) * channels; }
    size_t filteredRowBytes() const { return rowBytes() + 1; }
};

// Filters the rows of an image (ARGB32 or RGB32) with the filter that suits each best. Rows are
// filtered from the image's own pixels, so a stretch can begin anywhere, apart from the others; one
// filter serves one thread, its two rows reused from stretch to stretch.
class RowFilter
{
public:
    explicit RowFilter(const RowLayout &layout);

    // Filters count rows from first on into out, one after the other; returns the sum of the
    // magnitudes of the filtered bytes.
    quint64 filterRows(const QImage &image, int first, int count, unsigned char *out);

private:
    unsigned filterNext(const QImage &image, int y, unsigned char *out);
    unsigned char *above() { return m_above.data() + lead; }
    unsigned char *current() { return m_current.data() + lead; }

    // Each row sits in a buffer with zeros before it, so that the pixel left of the first one reads
    // as zero, as PNG defines it, without a case of its own.
    static const size_t lead = 16;

    const RowLayout m_layout;
    // The row being filtered and the one above it, as unpacked bytes after the lead.
    std::vector<unsigned char> m_above, m_current;
};
