#pragma once

#include "tools/pictor/encodedpng.h"
#include "tools/pictor/rowfilter.h"
#include "tools/pictor/slicecompressor.h"

#include <vector>

// The PNG file around the deflated slices: signature and header, one image data chunk that holds the
// zlib stream the slices join into, and the end.
class PngContainer
{
public:
    PngContainer() = delete;

    // The file in its parts; the slices' deflated bytes move into it and stay where they are.
    static EncodedPng assemble(const RowLayout &layout, std::vector<ImageSlice> &slices);
};
