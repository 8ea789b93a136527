#include "tools/pictor/rowfilter.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

enum Filter : unsigned char { FilterNone, FilterSub, FilterUp, FilterAverage, FilterPaeth };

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

} // namespace

RowFilter::RowFilter(const RowLayout &layout)
    : m_layout(layout)
    , m_above(lead + layout.rowBytes(), 0)
    , m_current(lead + layout.rowBytes(), 0)
{ }

quint64 RowFilter::filterRows(const QImage &image, int first, int count, unsigned char *out)
{
    if (first > 0)
        unpackRow(image, first - 1, m_layout.channels, above());
    else
        std::memset(above(), 0, m_layout.rowBytes());
    quint64 magnitudes = 0;
    for (int i = 0; i < count; ++i, out += m_layout.filteredRowBytes())
        magnitudes += filterNext(image, first + i, out);
    return magnitudes;
}

unsigned RowFilter::filterNext(const QImage &image, int y, unsigned char *out)
{
    const size_t size = m_layout.rowBytes();
    // A row like the one above (the plain stretches of a screen) is all zeros after Up, the best
    // any filter can do.
    if (repeatsRowAbove(image, y)) {
        out[0] = FilterUp;
        std::memset(out + 1, 0, size);
        return 0;
    }
    unpackRow(image, y, m_layout.channels, current());
    const unsigned magnitudes = m_layout.channels == 3 ? filterRow<3>(current(), above(), size, out)
                                                       : filterRow<4>(current(), above(), size, out);
    std::swap(m_above, m_current);
    return magnitudes;
}
