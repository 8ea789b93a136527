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
    return {
        { QStringLiteral("id"), file.id },
        { QStringLiteral("name"), file.name },
        { QStringLiteral("extension"), file.extension },
        { QStringLiteral("crc"), file.crc },
        { QStringLiteral("sizeBytes"), QVariant::fromValue<qulonglong>(file.sizeBytes) },
        { QStringLiteral("downloadUrl"), file.downloadUrl },
        { QStringLiteral("directory"), file.directory },
        { QStringLiteral("zelCategoryId"), file.zelCategoryId },
        { QStringLiteral("zelElementGuid"), file.zelElementGuid },
        { QStringLiteral("lastModified"), file.lastModified },
    };
}

QVariantList ZelHandler::mediaFilesToVariantList(const QList<ZelMediaFile> &files)
{
    return toVariantList(files, &ZelHandler::mediaFileToVariantMap);
}

QVariantMap ZelHandler::elementValueToVariantMap(const ZelElementValue &value)
{
    return {
        { QStringLiteral("id"), value.id },
        { QStringLiteral("name"), value.name },
        { QStringLiteral("value"), value.value },
    };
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
    return {
        { QStringLiteral("id"), category.id },
        { QStringLiteral("parentCategoryId"), category.parentCategoryId },
        { QStringLiteral("externalId"), category.externalId },
        { QStringLiteral("name"), category.name },
        { QStringLiteral("lastModified"), category.lastModified },
        { QStringLiteral("mediaFiles"), mediaFilesToVariantList(category.mediaFiles) },
    };
}

QVariantList ZelHandler::categoriesToVariantList(const QList<ZelCategory> &categories)
{
    return toVariantList(categories, &ZelHandler::categoryToVariantMap);
}

QVariantMap ZelHandler::elementToVariantMap(const ZelElement &element)
{
    return {
        { QStringLiteral("guid"), element.guid },
        { QStringLiteral("externalId"), element.externalId },
        { QStringLiteral("name"), element.name },
        { QStringLiteral("lastModified"), element.lastModified },
        { QStringLiteral("elementValues"), elementValuesToVariantMap(element.elementValues) },
        { QStringLiteral("mediaFiles"), mediaFilesToVariantList(element.mediaFiles) },
    };
}

QVariantList ZelHandler::elementsToVariantList(const QList<ZelElement> &elements)
{
    return toVariantList(elements, &ZelHandler::elementToVariantMap);
}

QVariantMap ZelHandler::viewResultToVariantMap(const ZelViewResult &viewResult)
{
    return {
        { QStringLiteral("id"), viewResult.id },
        { QStringLiteral("boxId"), viewResult.boxId },
        { QStringLiteral("dataSourceKey"), viewResult.dataSourceKey },
        { QStringLiteral("spotInstanceId"), viewResult.spotInstanceId },
        { QStringLiteral("pluginInstanceDisplayName"), viewResult.pluginInstanceDisplayName },
        { QStringLiteral("pluginContainerGuid"), viewResult.pluginContainerGuid },
        { QStringLiteral("pluginContainerShortName"), viewResult.pluginContainerShortName },
        // Named for UTC, but the value is passed on as the query read it.
        { QStringLiteral("lastModifiedUtc"), viewResult.lastModified },
        { QStringLiteral("categories"), categoriesToVariantList(viewResult.categories) },
        { QStringLiteral("elements"), elementsToVariantList(viewResult.elements) },
        { QStringLiteral("mediaFiles"), mediaFilesToVariantList(viewResult.mediaFiles) },
    };
}

QVariantList ZelHandler::viewResultsToVariantList(const QList<ZelViewResult> &viewResults)
{
    return toVariantList(viewResults, &ZelHandler::viewResultToVariantMap);
}
