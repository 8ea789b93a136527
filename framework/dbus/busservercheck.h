#pragma once

#include <QString>

// The tools run as the administrator and serve whoever reaches their bus, so they connect only to a
// bus whose server is run by the administrator or by the tool's own user.
namespace BusServerCheck {

// The entries of a D-Bus address list ("a;b") that may be connected to, in their order: those whose
// server on this machine is the administrator's or the tool's user's (a program the tool starts
// itself among them), and those on another machine. An entry whose server cannot be judged here is
// left out. Empty when none is left.
QString trustedAddresses(const QString &addresses);

} // namespace BusServerCheck
