#include "framework/dbus/commondetails.h"

namespace {

CommonDetails *theInstance = nullptr;

} // namespace

CommonDetails::CommonDetails(QObject *parent)
    : QObject(parent)
{ }

CommonDetails::~CommonDetails()
{
    // Deleted with its parent; a later instance() must not hand out the dead object.
    if (theInstance == this)
        theInstance = nullptr;
}

CommonDetails *CommonDetails::instance(QObject *parent)
{
    if (!theInstance)
        theInstance = new CommonDetails(parent);
    return theInstance;
}

QString CommonDetails::Version() const { return QStringLiteral(VX_FRAMEWORK_VERSION); }

#include "moc_commondetails.cpp"
