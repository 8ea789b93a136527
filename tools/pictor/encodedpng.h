#pragma once

#include <QByteArray>

#include <cstddef>
#include <memory>
#include <vector>

class QIODevice;

// A PNG file as the encoder leaves it: the bytes before the image data, the deflated slices of the
// image data one after the other, and the bytes after them. Written out part by part, the file is
// never held in one piece beside its slices.
class EncodedPng
{
public:
    struct Part
    {
        std::unique_ptr<unsigned char[]> data;
        std::size_t size = 0;
    };

    // A null PNG: the encoding failed.
    EncodedPng() = default;
    EncodedPng(QByteArray head, std::vector<Part> body, QByteArray tail);

    bool isNull() const { return m_head.isEmpty(); }
    qint64 size() const;

    // False when the device took fewer bytes than it was given.
    bool writeTo(QIODevice &device) const;
    QByteArray toByteArray() const;

private:
    QByteArray m_head;
    std::vector<Part> m_body;
    QByteArray m_tail;
};
