/*
 * Works on TCP addresses held as 16-byte IPv6 strings, with IPv4 carried in the mapped form that
 * mappedPrefix starts. fromIpv4 and fromIpv6 produce that form, and landing turns a wildcard into
 * the loopback of its family. takes decides from a listener's family, v6-only setting and bound
 * address whether it would receive a connection to a target. judge combines these per target: host
 * text and family, whether the target is on this machine, and which listeners' users would receive
 * it.
 */
#include "framework/platform/busserver_p.h"

#include <algorithm>

namespace Platform {
namespace TcpAddress {

namespace {

// Every address comparison here assumes the 16-byte form, so an IPv4 address must go through
// fromIpv4 before it is compared.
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
    // Any mapped address whose first IPv4 byte equals loopback4's counts as local, not only
    // loopback4 itself.
    if (address == loopback6 || (isMapped(address) && address[12] == '\x7F'))
        return true;
    return std::find(interfaces.begin(), interfaces.end(), address) != interfaces.end();
}

bool takes(bool v6, bool v6Only, const std::string &listenerAddress, const std::string &target)
{
    // A plain IPv6 target reaches only IPv6 listeners bound to it or to any6.
    if (!isMapped(target))
        return v6 && (listenerAddress == target || listenerAddress == any6);
    if (!v6)
        return listenerAddress == target || listenerAddress == any4;
    // A mapped target reaches an IPv6 listener only when that listener also accepts IPv4, and only
    // if it is bound to the target or to any6.
    return !v6Only && (listenerAddress == target || listenerAddress == any6);
}

namespace {

// The family is returned through the argument and the host text as the result.
std::string hostText(const std::string &address, std::string &family)
{
    std::string text;
    if (isMapped(address)) {
        family = "ipv4";
        for (int i = 12; i < 16; ++i)
            text += (i > 12 ? "." : "") + std::to_string(static_cast<unsigned char>(address[std::size_t(i)]));
        return text;
    }
    family = "ipv6";
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < 16; i += 2) {
        const unsigned group = unsigned(static_cast<unsigned char>(address[i])) << 8
            | static_cast<unsigned char>(address[i + 1]);
        std::string part;
        for (int shift = 12; shift >= 0; shift -= 4) {
            // Leading zeros of each group are dropped but zero groups are not compressed. For
            // example, loopback6 gives "0:0:0:0:0:0:0:1".
            if (!part.empty() || (group >> shift) & 0xF || shift == 0)
                part += digits[(group >> shift) & 0xF];
        }
        text += (i ? ":" : "") + part;
    }
    return text;
}

} // namespace

void judge(TcpListeners &result, const std::vector<std::string> &targets,
           const std::vector<std::string> &interfaces, const std::vector<Listener> *listeners)
{
    for (const std::string &target : targets) {
        TcpEndpoint endpoint;
        endpoint.host = hostText(target, endpoint.family);
        endpoint.local = isThisMachine(target, interfaces);
        result.loopback = result.loopback || endpoint.local;
        // Listeners are matched only for local targets and only when a listener list was given.
        // Otherwise the endpoint's users stay empty.
        for (const Listener &listener : listeners &&endpoint.local ? *listeners : std::vector<Listener>()) {
            if (takes(listener.v6, listener.v6Only, listener.address, target))
                endpoint.users.push_back(listener.user);
        }
        result.endpoints.push_back(std::move(endpoint));
    }
    // Without a listener list result.users is left as it was.
    if (!listeners)
        return;
    // A listener that takes several of the targets is counted once.
    for (const Listener &listener : *listeners) {
        if (std::any_of(targets.begin(), targets.end(), [&](const std::string &target) {
                return isThisMachine(target, interfaces)
                    && takes(listener.v6, listener.v6Only, listener.address, target);
            }))
            result.users.push_back(listener.user);
    }
}

} // namespace TcpAddress
} // namespace Platform
