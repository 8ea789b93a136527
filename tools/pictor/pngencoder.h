#pragma once

#include <QByteArray>
#include <QImage>

// Writes an image as PNG at the default compression level, using every core: the rows are filtered
// and deflated in slices, handed to whichever thread is free, that are joined into one zlib stream.
// Slices of picture noise are deflated by zlib with its filtered strategy, the others by libdeflate.
class PngEncoder
{
public:
    // threads 0: one per core.
    static QByteArray encode(const QImage &image, int threads = 0);
};
