#pragma once

#include <QByteArray>
#include <QImage>

// Writes an image as PNG at zlib's default compression, using every core: rows are filtered in short
// runs, then deflated in slices that form one zlib stream, each slice primed with the window of the
// bytes before it so the file stays as small as a single-threaded encoder makes it. Runs and slices
// go to whichever thread is free.
class PngEncoder
{
public:
    // threads 0: one per core.
    static QByteArray encode(const QImage &image, int threads = 0);
};
