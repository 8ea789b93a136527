#pragma once

#include <QImage>
#include <QList>

class QScreen;

// Reads the screens straight from the display's root window, all of them in one request: one
// picture taken at one moment, held once, in the buffer the display's reply arrived in. A grab per
// screen instead holds each screen twice (the reply and Qt's image of it) and takes each at a moment
// of its own.
class RootWindowGrab
{
public:
    RootWindowGrab() = delete;

    // The union of the screens' geometries as an RGB32 image, the union's top-left corner at its
    // origin; what no screen covers is black. Null where this way does not apply: a platform whose
    // screens do not stand on one root window (Qt's offscreen screens, several X screens, a system
    // without the read), screens scaled by a device pixel ratio, a root window whose pixels are not
    // 32-bit true colour in the host's byte order, or a display that did not answer.
    static QImage grab(const QList<QScreen *> &screens);
};
