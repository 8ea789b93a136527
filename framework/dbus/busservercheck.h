#pragma once

#include <QString>

// The tools run as the administrator and serve whoever reaches their bus, so they connect only to a
// bus whose server is run by the administrator or by the tool's own user.
namespace BusServerCheck {

// The entries of a D-Bus address list ("a;b") that may be connected to: those whose server is the
// administrator's or the tool's user's, and those that cannot be checked (a remote host, another
// transport), in their order. Empty when none is left.
QString trustedAddresses(const QString &addresses);

} // namespace BusServerCheck
