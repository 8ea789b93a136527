/*
 * Checks readRootWindow against a real X server. Each readsTheArea row starts a TestDisplay of
 * rootSize and has ImageMagick paint a known picture onto its root window. It then reads an area
 * and compares it pixel by pixel with the PNG that ImageMagick wrote. readOn points DISPLAY at the
 * test server for a single read and then restores it, because the reader takes the display from
 * the environment. notAvailable covers displays the reader must refuse, and a null result means
 * nothing was read.
 */
#include "framework/platform/rootwindow.h"

#include "tests/support/testdisplay.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Every display here uses this size, and the in-bounds rows of readsTheArea are chosen against it:
// 64 wide and 48 high, so the last pixel is (63, 47).
const QSize rootSize(64, 48);

// ImageMagick draws the picture and puts it on screen 0's root window: an independent painter and
// decoder. True when the picture is there.
bool showPicture(const QString &display, const QString &file)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // DISPLAY is changed only in the children's environment, with ".0" appended so the picture
    // lands on screen 0.
    env.insert(QStringLiteral("DISPLAY"), display + QStringLiteral(".0"));
    const auto run = [&env](const QString &program, const QStringList &arguments) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        // A child that fails to start or runs past 60 seconds counts as exit code -1, so a hung or
        // missing convert makes the check below fail.
        return process.waitForFinished(60000) ? process.exitCode() : -1;
    };
    // For the shared size this gives "64x48", so the picture matches the root exactly.
    const QString size = QStringLiteral("%1x%2").arg(rootSize.width()).arg(rootSize.height());
    // The green rectangle covers columns 40–63 and rows 20–47, the bottom-right corner, so areas
    // touching the right and bottom edges see both the gradient and the fill.
    if (run(QStringLiteral("convert"),
            { QStringLiteral("-size"), size, QStringLiteral("gradient:#ff0000-#0000ff"),
              QStringLiteral("-fill"), QStringLiteral("#00ff00"), QStringLiteral("-draw"),
              QStringLiteral("rectangle 40,20 63,47"), QStringLiteral("-depth"), QStringLiteral("8"), file })
        != 0)
        return false;
    // display ends with 1 even when it has set the root window's picture.
    run(QStringLiteral("display"), { QStringLiteral("-window"), QStringLiteral("root"), file });
    // Success rests on convert alone, since display's exit code is ignored.
    return true;
}

// Reads with DISPLAY set to the given name, because readRootWindow is given only the area. The
// earlier value, or its absence, is put back so that later rows see an unchanged environment.
Platform::RootWindowPixels readOn(const QString &display, const QRect &area)
{
    const bool wasSet = qEnvironmentVariableIsSet("DISPLAY");
    const QByteArray previous = qgetenv("DISPLAY");
    qputenv("DISPLAY", display.toLocal8Bit());
    Platform::RootWindowPixels pixels
        = Platform::readRootWindow(area.x(), area.y(), area.width(), area.height());
    // An unset DISPLAY is unset again rather than left empty, since qgetenv alone cannot tell the
    // two apart.
    if (wasSet)
        qputenv("DISPLAY", previous);
    else
        qunsetenv("DISPLAY");
    return pixels;
}

} // namespace

// The root window read from a real Xvfb, its picture drawn by another program.
class TestRootWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheArea_data();
    void readsTheArea();
    void notAvailable_data();
    void notAvailable();
};

void TestRootWindow::readsTheArea_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<bool>("read");

    QTest::newRow("whole root") << QRect(QPoint(0, 0), rootSize) << true;
    QTest::newRow("inside") << QRect(10, 5, 20, 30) << true;
    // The bounds rule is x+width ≤ 64 and y+height ≤ 48: this area ends exactly at 64,48, while
    // the next row's ends at 65 and must be refused.
    QTest::newRow("up to the right and bottom edges") << QRect(44, 28, 20, 20) << true;
    QTest::newRow("one past the right edge") << QRect(45, 28, 20, 20) << false;
    QTest::newRow("one past the bottom edge") << QRect(44, 29, 20, 20) << false;
    QTest::newRow("one left of the root") << QRect(-1, 0, 10, 10) << false;
    QTest::newRow("one above the root") << QRect(0, -1, 10, 10) << false;
    // The request's 16-bit fields would wrap to the root's corner.
    QTest::newRow("past the 16-bit range") << QRect(65536, 65536, 10, 10) << false;
    // An empty area must be refused rather than yield an empty result.
    QTest::newRow("no width") << QRect(0, 0, 0, 10) << false;
}

void TestRootWindow::readsTheArea()
{
    QFETCH(QRect, area);
    QFETCH(bool, read);

    // A fresh server for each row, so no row sees another row's picture.
    TestDisplay display(rootSize);
    QVERIFY2(display.isValid(), qPrintable(display.errorString()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("picture.png"));
    QVERIFY(showPicture(display.display(), file));

    const Platform::RootWindowPixels pixels = readOn(display.display(), area);
    // isNull is the only failure signal; a refused read ends the row here.
    QCOMPARE(!pixels.isNull(), read);
    if (!read)
        return;
    QCOMPARE(QSize(pixels.width(), pixels.height()), area.size());
    // Rows must be tightly packed: 4 bytes per pixel times the width, e.g. 80 bytes for the
    // 20-wide rows.
    QCOMPARE(pixels.bytesPerLine(), std::size_t(area.width()) * 4);
    // The reference pixels come from Qt's decoder, not from the reader under test.
    const QImage picture = QImage(file).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(picture.size(), rootSize);
    for (int y = 0; y < area.height(); ++y) {
        const auto *row = reinterpret_cast<const std::uint32_t *>(
            reinterpret_cast<const unsigned char *>(pixels.data()) + y * pixels.bytesPerLine());
        for (int x = 0; x < area.width(); ++x)
            QCOMPARE(row[x] | 0xff000000u, quint32(picture.pixel(area.x() + x, area.y() + y)));
    }
}

void TestRootWindow::notAvailable_data()
{
    // A screen count of 0 means no server is started at all.
    QTest::addColumn<int>("screens");
    QTest::addColumn<int>("depth");

    QTest::newRow("two X screens") << 2 << 24;
    QTest::newRow("16-bit colour") << 1 << 16;
    QTest::newRow("no display") << 0 << 24;
}

// Displays whose root window is not the whole picture as 32-bit pixels: nothing is read.
void TestRootWindow::notAvailable()
{
    QFETCH(int, screens);
    QFETCH(int, depth);

    if (screens == 0) {
        // Not a display name at all, so that no other test's server can answer it.
        QVERIFY(readOn(QStringLiteral("no-such-display"), QRect(QPoint(0, 0), rootSize)).isNull());
        return;
    }
    // Asks for that many screens, each of rootSize, at the given depth.
    TestDisplay display(QList<QSize>(screens, rootSize), depth);
    QVERIFY2(display.isValid(), qPrintable(display.errorString()));
    QVERIFY(readOn(display.display(), QRect(QPoint(0, 0), rootSize)).isNull());
}

QTEST_GUILESS_MAIN(TestRootWindow)
#include "tst_rootwindow.moc"
