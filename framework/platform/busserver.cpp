#include "framework/platform/busserver_p.h"

#include <algorithm>

namespace Platform {
namespace TcpAddress {

namespace {

const std::string mappedPrefix = std::string(10, '\0') + "\xFF\xFF";
const std::string any6(16, '\0');
const std::string any4 = mappedPrefix + std::string(4, '\0');
const std::string loopback6 = std::string(15, '\0') + '\x01';
const std::string loopback4 = mappedPrefix + std::string("\x7F\0\0\x01", 4);

bool isMapped(const std::string &address)
{
    return address.compare(0, mappedPrefix.size(), mappedPrefix) == 0;
}

} // namespace

std::string fromIpv4(const void *address)
{
    return mappedPrefix + std::string(static_cast<const char *>(address), 4);
}

std::string fromIpv6(const void *address) { return std::string(static_cast<const char *>(address), 16); }

std::string landing(const std::string &address)
{
    return address == any4 ? loopback4 : address == any6 ? loopback6 : address;
}

bool isThisMachine(const std::string &address, const std::vector<std::string> &interfaces)
{
    if (address == loopback6 || (isMapped(address) && address[12] == '\x7F'))
        return true;
    return std::find(interfaces.begin(), interfaces.end(), address) != interfaces.end();
}

bool takes(bool v6, bool v6Only, const std::string &listenerAddress, const std::string &target)
{
    if (!isMapped(target))
        return v6 && (listenerAddress == target || listenerAddress == any6);
    if (!v6)
        return listenerAddress == target || listenerAddress == any4;
    return !v6Only && (listenerAddress == target || listenerAddress == any6);
}

} // namespace TcpAddress
} // namespace Platform
