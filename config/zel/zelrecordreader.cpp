/*
 * Builds each record from the current row of a statement, picking every field by column index. The
 * indexes must therefore match the select lists of the ZelSql texts the row comes from.
 */
#include "config/zel/zelrecordreader_p.h"

#include "config/zel/zelstatement_p.h"

namespace ZelRecordReader {

// Each record's fields in the order it declares them.

ZelMediaFile mediaFile(const ZelStatement &row)
{
    // Writers store the unsigned checksum; the record keeps its low 32 bits.
    const int crc = static_cast<int>(static_cast<quint32>(row.longLongValue(3)));
    // A stored 4294967295 passes through quint32 unchanged and becomes -1 as an int.
    return { row.intValue(0),       row.stringValue(1),  row.stringValue(2), crc,
             row.uLongLongValue(4), row.stringValue(5),  row.stringValue(6), row.intValue(7),
             row.stringValue(8),    row.dateTimeValue(9) };
}

ZelElementValue elementValue(const ZelStatement &row)
{
    return { row.intValue(0), row.stringValue(1), row.stringValue(2) };
}

ZelCategory category(const ZelStatement &row)
{
    // ParentCategoryId is selected last, at column 4, although it is the record's second field.
    return { row.intValue(0),    row.intValue(4),      row.stringValue(1),
             row.stringValue(2), row.dateTimeValue(3), {} };
}

ZelElement element(const ZelStatement &row)
{
    return { row.stringValue(0), row.stringValue(1), row.stringValue(2), row.dateTimeValue(3), {}, {} };
}

ZelViewResult viewResult(const ZelStatement &row)
{
    // Column 3 holds the plugin container guid and column 4 the display name, so they are read
    // swapped into the record's field order.
    return { row.intValue(0),
             QString(),
             row.stringValue(1),
             row.intValue(2),
             row.stringValue(4),
             row.stringValue(3),
             row.stringValue(5),
             row.dateTimeValue(6),
             {},
             {},
             {} };
}

} // namespace ZelRecordReader
