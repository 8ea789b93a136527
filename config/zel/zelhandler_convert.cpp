#include "config/zel/zelascendingmap_p.h"
#include "config/zel/zelhandler.h"

namespace {

template<typename Record, typename Convert>
QVariantList toVariantList(const QList<Record> &records, Convert convert)
{
    QVariantList list;
    list.reserve(records.size());
    for (const Record &record : records)
        list.append(convert(record));
    return list;
}

} // namespace

QVariantMap ZelHandler::mediaFileToVariantMap(const ZelMediaFile &file)
{
    return ZelAscendingMap()
        .add(QStringLiteral("crc"), file.crc)
        .add(QStringLiteral("directory"), file.directory)
        .add(QStringLiteral("downloadUrl"), file.downloadUrl)
        .add(QStringLiteral("extension"), file.extension)
        .add(QStringLiteral("id"), file.id)
        .add(QStringLiteral("lastModified"), file.lastModified)
        .add(QStringLiteral("name"), file.name)
        .add(QStringLiteral("sizeBytes"), QVariant::fromValue<qulonglong>(file.sizeBytes))
        .add(QStringLiteral("zelCategoryId"), file.zelCategoryId)
        .add(QStringLiteral("zelElementGuid"), file.zelElementGuid)
        .take();
}

QVariantList ZelHandler::mediaFilesToVariantList(const QList<ZelMediaFile> &files)
{
    return toVariantList(files, &ZelHandler::mediaFileToVariantMap);
}

QVariantMap ZelHandler::elementValueToVariantMap(const ZelElementValue &value)
{
    return ZelAscendingMap()
        .add(QStringLiteral("id"), value.id)
        .add(QStringLiteral("name"), value.name)
        .add(QStringLiteral("value"), value.value)
        .take();
}

QVariantMap ZelHandler::elementValuesToVariantMap(const QList<ZelElementValue> &values)
{
    QVariantMap map;
    for (const ZelElementValue &value : values)
        map.insert(value.name, elementValueToVariantMap(value)); // a later value of one name wins
    return map;
}

QVariantMap ZelHandler::categoryToVariantMap(const ZelCategory &category)
{
    return ZelAscendingMap()
        .add(QStringLiteral("externalId"), category.externalId)
        .add(QStringLiteral("id"), category.id)
        .add(QStringLiteral("lastModified"), category.lastModified)
        .add(QStringLiteral("mediaFiles"), mediaFilesToVariantList(category.mediaFiles))
        .add(QStringLiteral("name"), category.name)
        .add(QStringLiteral("parentCategoryId"), category.parentCategoryId)
        .take();
}

QVariantList ZelHandler::categoriesToVariantList(const QList<ZelCategory> &categories)
{
    return toVariantList(categories, &ZelHandler::categoryToVariantMap);
}

QVariantMap ZelHandler::elementToVariantMap(const ZelElement &element)
{
    return ZelAscendingMap()
        .add(QStringLiteral("elementValues"), elementValuesToVariantMap(element.elementValues))
        .add(QStringLiteral("externalId"), element.externalId)
        .add(QStringLiteral("guid"), element.guid)
        .add(QStringLiteral("lastModified"), element.lastModified)
        .add(QStringLiteral("mediaFiles"), mediaFilesToVariantList(element.mediaFiles))
        .add(QStringLiteral("name"), element.name)
        .take();
}

QVariantList ZelHandler::elementsToVariantList(const QList<ZelElement> &elements)
{
    return toVariantList(elements, &ZelHandler::elementToVariantMap);
}

QVariantMap ZelHandler::viewResultToVariantMap(const ZelViewResult &viewResult)
{
    // "lastModifiedUtc" is named for UTC, but the value is passed on as the query read it.
    return ZelAscendingMap()
        .add(QStringLiteral("boxId"), viewResult.boxId)
        .add(QStringLiteral("categories"), categoriesToVariantList(viewResult.categories))
        .add(QStringLiteral("dataSourceKey"), viewResult.dataSourceKey)
        .add(QStringLiteral("elements"), elementsToVariantList(viewResult.elements))
        .add(QStringLiteral("id"), viewResult.id)
        .add(QStringLiteral("lastModifiedUtc"), viewResult.lastModified)
        .add(QStringLiteral("mediaFiles"), mediaFilesToVariantList(viewResult.mediaFiles))
        .add(QStringLiteral("pluginContainerGuid"), viewResult.pluginContainerGuid)
        .add(QStringLiteral("pluginContainerShortName"), viewResult.pluginContainerShortName)
        .add(QStringLiteral("pluginInstanceDisplayName"), viewResult.pluginInstanceDisplayName)
        .add(QStringLiteral("spotInstanceId"), viewResult.spotInstanceId)
        .take();
}

QVariantList ZelHandler::viewResultsToVariantList(const QList<ZelViewResult> &viewResults)
{
    return toVariantList(viewResults, &ZelHandler::viewResultToVariantMap);
}
