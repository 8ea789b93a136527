/*
 * Writes out or joins an encoded PNG's three parts in order: the head, each deflated slice, then
 * the tail. size() sums the parts so toByteArray can allocate once and copy each part behind the
 * last.
 */
#include "tools/pictor/encodedpng.h"

#include <QIODevice>

#include <cstring>
#include <utility>

EncodedPng::EncodedPng(QByteArray head, std::vector<Part> body, QByteArray tail)
    : m_head(std::move(head))
    , m_body(std::move(body))
    , m_tail(std::move(tail))
{ }

qint64 EncodedPng::size() const
{
    qint64 size = m_head.size() + m_tail.size();
    for (const Part &part : m_body)
        size += qint64(part.size);
    return size;
}

bool EncodedPng::writeTo(QIODevice &device) const
{
    // The first short write at any part returns false at once, so nothing more goes to the device
    // after a gap.
    if (device.write(m_head) != m_head.size())
        return false;
    for (const Part &part : m_body) {
        if (device.write(reinterpret_cast<const char *>(part.data.get()), qint64(part.size))
            != qint64(part.size))
            return false;
    }
    return device.write(m_tail) == m_tail.size();
}

QByteArray EncodedPng::toByteArray() const
{
    // A null PNG has an empty head; it yields an empty array rather than slices with no signature.
    if (isNull())
        return QByteArray();
    QByteArray bytes(size(), Qt::Uninitialized);
    char *out = bytes.data();
    const auto append = [&out](const void *data, std::size_t size) {
        std::memcpy(out, data, size);
        out += size;
    };
    append(m_head.constData(), std::size_t(m_head.size()));
    for (const Part &part : m_body)
        append(part.data.get(), part.size);
    append(m_tail.constData(), std::size_t(m_tail.size()));
    return bytes;
}
