#include "config/zel/zelhandler.h"

#include <map>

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

// Builds a map from keys given in ascending order: each goes in at the end
// without a search for its place, and each value is moved in, not copied.
class AscendingMap
{
public:
    AscendingMap &add(const QString &key, QVariant value)
    {
        m_map.emplace_hint(m_map.end(), key, std::move(value));
        return *this;
    }
    QVariantMap take() { return QVariantMap(std::move(m_map)); }

private:
    std::map<QString, QVariant> m_map;
};

} // namespace

QVariantMap ZelHandler::mediaFileToVariantMap(const ZelMediaFile &file)
{
    return AscendingMap()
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
    return AscendingMap()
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
    return AscendingMap()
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
    return AscendingMap()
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
    return AscendingMap()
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
