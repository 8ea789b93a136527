#pragma once

#include "tools/pictor/encodedpng.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QLoggingCategory>
#include <QRect>

class IdleProcessors;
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
    // The same PNG in its parts, encoded on as many threads as there were processors left idle
    // from idle's beginning until the grab; null on failure.
    static EncodedPng getScreenContent(const IdleProcessors &idle);
    static QList<QScreen *> sortedScreens();
    static bool screenLessThan(QScreen *a, QScreen *b);

    // The grabs drawn in order into one image of the union of their geometries, the union's
    // top-left corner at the image's origin; later grabs cover earlier ones. Null when no grab
    // holds an image.
    static QImage composeScreens(const QList<ScreenGrab> &grabs);
};
