#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

// Plain value records of the data-connector store. The queries set every field,
// so the integer fields deliberately carry no starting value.

struct ZelMediaFile
{
    int id;
    QString name;
    QString extension;
    int crc; // low 32 bits of the stored checksum, as stored by the writers
    quint64 sizeBytes;
    QString downloadUrl;
    QString directory;
    int zelCategoryId;
    QString zelElementGuid;
    QDateTime lastModified;
};

struct ZelElementValue
{
    int id;
    QString name;
    QString value;
};

struct ZelCategory
{
    int id;
    int parentCategoryId;
    QString externalId;
    QString name;
    QDateTime lastModified;
    QList<ZelMediaFile> mediaFiles;
};

struct ZelElement
{
    QString guid;
    QString externalId;
    QString name;
    QDateTime lastModified;
    QList<ZelElementValue> elementValues;
    QList<ZelMediaFile> mediaFiles;
};

struct ZelViewResult
{
    int id;
    QString boxId;
    QString dataSourceKey;
    int spotInstanceId;
    QString pluginInstanceDisplayName;
    QString pluginContainerGuid;
    QString pluginContainerShortName;
    QDateTime lastModified;
    QList<ZelCategory> categories;
    QList<ZelElement> elements;
    QList<ZelMediaFile> mediaFiles;
};
