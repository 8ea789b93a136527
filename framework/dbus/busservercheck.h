#pragma once

#include "framework/platform/fileobject.h"

#include <QString>

#include <string>
#include <vector>

// The tools run as the administrator and serve whoever reaches their bus, so they connect only to a
// bus whose server is run by the administrator or by the tool's own user.
namespace BusServerCheck {

// The entries of a D-Bus address list ("a;b") that may be connected to, in their order: those whose
// server on this machine is the administrator's or the tool's user's (a program the tool starts
// itself among them), and those on another machine. An entry whose server cannot be judged here is
// left out. Empty when none is left.
QString trustedAddresses(const QString &addresses);

// What trustedAddresses keeps, as the endpoints that were judged: a host as each address it
// resolved to (a literal with its family), a Unix socket's path as a path to the node that was
// checked, held open here. Valid for a connection made while the object lives.
class CheckedBus
{
public:
    explicit CheckedBus(const QString &addresses);

    // Empty when nothing may be connected to.
    QString address() const { return m_address; }

private:
    QString m_address;
    std::vector<Platform::FileObject> m_nodes;
};

// Whether user (as the platform names users) is the administrator or the tool's own user.
bool isTrustedUser(const std::string &user);

} // namespace BusServerCheck
