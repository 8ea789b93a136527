#pragma once

#include <QByteArray>
#include <QImage>

// Writes an image as PNG at zlib's default compression, using every core: rows are filtered and
// deflated in independent slices that form one zlib stream, each slice primed with the window of the
// slice before it so the file stays as small as a single-threaded encoder makes it.
class PngEncoder
{
public:
    // threads 0: one per core.
    static QByteArray encode(const QImage &image, int threads = 0);
};
