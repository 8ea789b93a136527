#include "tools/pictor/screentools.h"

#include <QTest>

namespace {

QImage filled(const QSize &size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

} // namespace

class TestScreenTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void screenLeftOfPrimary();
    void differentHeights();
    void laterGrabCoversEarlier();
    void nullGrabLeavesAreaBlack();
    void singleScreenIsTheGrab();
    void noScreens();
};

void TestScreenTools::screenLeftOfPrimary()
{
    const QImage composed = ScreenTools::composeScreens({
        { QRect(-1024, 0, 1024, 768), filled(QSize(1024, 768), Qt::red) },
        { QRect(0, 0, 1280, 1024), filled(QSize(1280, 1024), Qt::blue) },
    });
    QCOMPARE(composed.size(), QSize(2304, 1024));
    QCOMPARE(composed.pixelColor(0, 0), QColor(Qt::red));
    QCOMPARE(composed.pixelColor(1023, 767), QColor(Qt::red));
    QCOMPARE(composed.pixelColor(1024, 0), QColor(Qt::blue));
    QCOMPARE(composed.pixelColor(2303, 1023), QColor(Qt::blue));
}

void TestScreenTools::differentHeights()
{
    const QImage composed = ScreenTools::composeScreens({
        { QRect(0, 0, 800, 600), filled(QSize(800, 600), Qt::green) },
        { QRect(800, 0, 640, 900), filled(QSize(640, 900), Qt::yellow) },
    });
    QCOMPARE(composed.size(), QSize(1440, 900));
    QCOMPARE(composed.pixelColor(799, 599), QColor(Qt::green));
    QCOMPARE(composed.pixelColor(100, 700), QColor(Qt::black));
    QCOMPARE(composed.pixelColor(1439, 899), QColor(Qt::yellow));
}

void TestScreenTools::laterGrabCoversEarlier()
{
    const QImage composed = ScreenTools::composeScreens({
        { QRect(0, 0, 100, 100), filled(QSize(100, 100), Qt::red) },
        { QRect(50, 50, 100, 100), filled(QSize(100, 100), Qt::blue) },
    });
    QCOMPARE(composed.size(), QSize(150, 150));
    QCOMPARE(composed.pixelColor(49, 49), QColor(Qt::red));
    QCOMPARE(composed.pixelColor(50, 50), QColor(Qt::blue));
    QCOMPARE(composed.pixelColor(99, 99), QColor(Qt::blue));
}

void TestScreenTools::nullGrabLeavesAreaBlack()
{
    const QImage composed = ScreenTools::composeScreens({
        { QRect(0, 0, 100, 100), QImage() },
        { QRect(100, 0, 100, 100), filled(QSize(100, 100), Qt::white) },
    });
    QCOMPARE(composed.size(), QSize(200, 100));
    QCOMPARE(composed.pixelColor(50, 50), QColor(Qt::black));
    QCOMPARE(composed.pixelColor(150, 50), QColor(Qt::white));
}

void TestScreenTools::singleScreenIsTheGrab()
{
    const QImage grab = filled(QSize(1920, 1080), Qt::cyan);
    const QImage composed = ScreenTools::composeScreens({ { QRect(0, 0, 1920, 1080), grab } });
    // No second full-screen buffer: the grab itself is the result.
    QCOMPARE(composed.constBits(), grab.constBits());
}

void TestScreenTools::noScreens() { QVERIFY(ScreenTools::composeScreens({}).isNull()); }

QTEST_GUILESS_MAIN(TestScreenTools)
#include "tst_screentools.moc"
