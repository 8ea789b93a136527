/*
 * Turns each record, along with the maps or lists already built for what it holds, into the
 * QVariantMap the slots return, using one ZelMapLayout per function and per thread. The first call
 * on a thread inserts every key and leaves the layout's prototype behind. Each later call copies
 * that tree and fills its places in order, so every call must pass the same keys in the same
 * ascending order, or the layout's assertions fail.
 */
#include "config/zel/zelrecordmap_p.h"

#include "config/zel/zelmaplayout_p.h"

// Each map's keys are added in ascending order, as its layout wants them.

namespace ZelRecordMap {

QVariantMap mediaFile(ZelMediaFile file)
{
    // thread_local because a layout serves one thread: each thread builds its own prototype on its
    // first call here.
    thread_local ZelMapLayout layout;
    // Keys compare as QString, so "directory" sorts before "downloadUrl" and "zelCategoryId"
    // before "zelElementGuid". sizeBytes is converted to qulonglong so that every row stores a
    // value of the prototype's type in place.
    return layout.row()
        .add(u"crc", file.crc)
        .add(u"directory", std::move(file.directory))
        .add(u"downloadUrl", std::move(file.downloadUrl))
        .add(u"extension", std::move(file.extension))
        .add(u"id", file.id)
        .add(u"lastModified", std::move(file.lastModified))
        .add(u"name", std::move(file.name))
        .add(u"sizeBytes", qulonglong(file.sizeBytes))
        .add(u"zelCategoryId", file.zelCategoryId)
        .add(u"zelElementGuid", std::move(file.zelElementGuid))
        .take();
}

QVariantMap elementValue(ZelElementValue value)
{
    thread_local ZelMapLayout layout;
    return layout.row()
        .add(u"id", value.id)
        .add(u"name", std::move(value.name))
        .add(u"value", std::move(value.value))
        .take();
}

void insertElementValue(QVariantMap &values, ZelElementValue value)
{
    // The name is copied first because elementValue takes the record by move. The order in which
    // the two arguments are evaluated is unspecified, so reading value.name inside the call could
    // see a moved-from string.
    const QString name = value.name;
    values.insert(name, elementValue(std::move(value)));
}

// The record's own mediaFiles list is not read; the mediaFiles argument fills that key.
QVariantMap category(ZelCategory category, QVariantList mediaFiles)
{
    thread_local ZelMapLayout layout;
    return layout.row()
        .add(u"externalId", std::move(category.externalId))
        .add(u"id", category.id)
        .add(u"lastModified", std::move(category.lastModified))
        .add(u"mediaFiles", std::move(mediaFiles))
        .add(u"name", std::move(category.name))
        .add(u"parentCategoryId", category.parentCategoryId)
        .take();
}

QVariantMap element(ZelElement element, QVariantMap elementValues, QVariantList mediaFiles)
{
    thread_local ZelMapLayout layout;
    return layout.row()
        .add(u"elementValues", std::move(elementValues))
        .add(u"externalId", std::move(element.externalId))
        .add(u"guid", std::move(element.guid))
        .add(u"lastModified", std::move(element.lastModified))
        .add(u"mediaFiles", std::move(mediaFiles))
        .add(u"name", std::move(element.name))
        .take();
}

QVariantMap viewResult(ZelViewResult viewResult, QVariantList categories, QVariantList elements,
                       QVariantList mediaFiles)
{
    thread_local ZelMapLayout layout;
    // "lastModifiedUtc" is named for UTC, but the value is passed on as the query read it.
    return layout.row()
        .add(u"boxId", std::move(viewResult.boxId))
        .add(u"categories", std::move(categories))
        .add(u"dataSourceKey", std::move(viewResult.dataSourceKey))
        .add(u"elements", std::move(elements))
        .add(u"id", viewResult.id)
        .add(u"lastModifiedUtc", std::move(viewResult.lastModified))
        .add(u"mediaFiles", std::move(mediaFiles))
        .add(u"pluginContainerGuid", std::move(viewResult.pluginContainerGuid))
        .add(u"pluginContainerShortName", std::move(viewResult.pluginContainerShortName))
        .add(u"pluginInstanceDisplayName", std::move(viewResult.pluginInstanceDisplayName))
        .add(u"spotInstanceId", viewResult.spotInstanceId)
        .take();
}

} // namespace ZelRecordMap
