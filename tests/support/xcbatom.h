#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace TestSupport {

// The atom of a name, created when the server does not know it yet; none without an answer.
inline xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace TestSupport
