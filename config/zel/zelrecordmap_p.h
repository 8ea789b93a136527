#pragma once

#include "config/zel/zelrecords.h"

#include <QVariantList>
#include <QVariantMap>

// The one place that knows the key of each field of a record in the maps the slots
// return. A record is taken by value and its fields are moved into the map; what it
// holds of other records is given as the maps of those, read by the caller.
namespace ZelRecordMap {

QVariantMap mediaFile(ZelMediaFile file);
QVariantMap elementValue(ZelElementValue value);
// Keyed by name: a later value of one name wins.
void insertElementValue(QVariantMap &values, ZelElementValue value);
QVariantMap category(ZelCategory category, QVariantList mediaFiles);
QVariantMap element(ZelElement element, QVariantMap elementValues, QVariantList mediaFiles);
QVariantMap viewResult(ZelViewResult viewResult, QVariantList categories, QVariantList elements,
                       QVariantList mediaFiles);

} // namespace ZelRecordMap
