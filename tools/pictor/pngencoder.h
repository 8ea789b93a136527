#pragma once

#include "tools/pictor/encodedpng.h"

#include <QByteArray>
#include <QImage>

// Writes an image as PNG, no larger than the default compression level makes it, on the threads it
// is given: the rows are filtered and deflated in slices, handed to whichever thread is free, that
// join into one zlib stream. Each slice is deflated by libdeflate, with a shallower search on
// smooth pictures than on text, plain colour and noise, or by zlib's literals and runs alone where
// those come out smaller.
class PngEncoder
{
public:
    // threads 0: one per core.
    static QByteArray encode(const QImage &image, int threads = 0);
    // The same PNG in its parts, for writing out without joining them; the compressors are freed
    // when it returns. An image handed over that no one else holds gives back the memory of its rows
    // as they are encoded: what it holds afterwards is undefined.
    static EncodedPng encodeInParts(QImage image, int threads = 0);
};
