/*
 * Turns records into Qt variant maps and lists from the bottom up. Media files and element values
 * are converted first, then the categories and elements that hold them, then view results that
 * hold categories, elements and media files. Each single-record method hands the record and its
 * already converted children to ZelRecordMap. Each list method runs its single-record method over
 * the input through toVariantList.
 */
#include "config/zel/zelhandler.h"
#include "config/zel/zelrecordmap_p.h"

namespace {

// Keeps the input order, one entry per record, so an empty list gives an empty QVariantList.
template<typename Record, typename Convert>
QVariantList toVariantList(const QList<Record> &records, Convert convert)
{
    QVariantList list;
    // Reserving the final size up front avoids regrowing the list while appending.
    list.reserve(records.size());
    for (const Record &record : records)
        list.append(convert(record));
    return list;
}

} // namespace

QVariantMap ZelHandler::mediaFileToVariantMap(const ZelMediaFile &file)
{
    return ZelRecordMap::mediaFile(file);
}

QVariantList ZelHandler::mediaFilesToVariantList(const QList<ZelMediaFile> &files)
{
    return toVariantList(files, &ZelHandler::mediaFileToVariantMap);
}

QVariantMap ZelHandler::elementValueToVariantMap(const ZelElementValue &value)
{
    return ZelRecordMap::elementValue(value);
}

// Element values are merged into one map rather than listed, each through
// ZelRecordMap::insertElementValue, so the key each value lands under is chosen there.
QVariantMap ZelHandler::elementValuesToVariantMap(const QList<ZelElementValue> &values)
{
    QVariantMap map;
    for (const ZelElementValue &value : values)
        ZelRecordMap::insertElementValue(map, value);
    return map;
}

QVariantMap ZelHandler::categoryToVariantMap(const ZelCategory &category)
{
    return ZelRecordMap::category(category, mediaFilesToVariantList(category.mediaFiles));
}

QVariantList ZelHandler::categoriesToVariantList(const QList<ZelCategory> &categories)
{
    return toVariantList(categories, &ZelHandler::categoryToVariantMap);
}

// An element's values become a map and its media files a list before ZelRecordMap builds the
// element's own map.
QVariantMap ZelHandler::elementToVariantMap(const ZelElement &element)
{
    return ZelRecordMap::element(element, elementValuesToVariantMap(element.elementValues),
                                 mediaFilesToVariantList(element.mediaFiles));
}

QVariantList ZelHandler::elementsToVariantList(const QList<ZelElement> &elements)
{
    return toVariantList(elements, &ZelHandler::elementToVariantMap);
}

// A view result nests three converted lists, and each category inside it nests its own media file
// list in turn.
QVariantMap ZelHandler::viewResultToVariantMap(const ZelViewResult &viewResult)
{
    return ZelRecordMap::viewResult(viewResult, categoriesToVariantList(viewResult.categories),
                                    elementsToVariantList(viewResult.elements),
                                    mediaFilesToVariantList(viewResult.mediaFiles));
}

QVariantList ZelHandler::viewResultsToVariantList(const QList<ZelViewResult> &viewResults)
{
    return toVariantList(viewResults, &ZelHandler::viewResultToVariantMap);
}
