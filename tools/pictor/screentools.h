#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QLoggingCategory>
#include <QRect>

class QScreen;

Q_DECLARE_LOGGING_CATEGORY(lcGuiScreenTools)

// Captures all screens into one PNG image.
class ScreenTools
{
public:
    ScreenTools() = delete;

    // A screen's place in the virtual desktop and what it showed; a null image when the grab failed.
    struct ScreenGrab
    {
        QRect geometry;
        QImage image;
    };

    static QByteArray getScreenContent();
    static QList<QScreen *> sortedScreens();
    static bool screenLessThan(QScreen *a, QScreen *b);

    // The grabs drawn in order into one image of the union of their geometries, the union's
    // top-left corner at the image's origin; later grabs cover earlier ones. Null when no grab
    // holds an image.
    static QImage composeScreens(const QList<ScreenGrab> &grabs);
};
