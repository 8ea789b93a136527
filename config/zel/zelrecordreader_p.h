#pragma once

#include "config/zel/zelrecords.h"

class ZelStatement;

// The one place that knows which column of a statement's row holds which field of
// a record; the records and the maps the slots return are both built from these.
namespace ZelRecordReader {

ZelMediaFile mediaFile(const ZelStatement &row);
ZelElementValue elementValue(const ZelStatement &row);
// Without its media files, which another statement reads.
ZelCategory category(const ZelStatement &row);
// Without its values and media files.
ZelElement element(const ZelStatement &row);
// Without its box id, which is the caller's or the row's (viewResultBoxIdColumn), and what it holds.
ZelViewResult viewResult(const ZelStatement &row);
// The box id, where a view-result statement selects it, comes after every other column.
constexpr int viewResultBoxIdColumn = 7;

} // namespace ZelRecordReader
