/*
 * Tests ScreenTools' screen composition and screen ordering. composeScreens gets lists of
 * rectangle-plus-image grabs, and the tests check the size of the result, the pixel colours at
 * corners and edges, and that grabs which all failed give a null image. sortedScreens needs a real
 * QGuiApplication with known screens. So main lets the binary run again as a child case: the child
 * builds the application on Qt's offscreen platform from a JSON screen file and prints the names
 * it gets. The parent writes that file and compares the printed line with the row's expected
 * order.
 */
#include "tools/pictor/screentools.h"

#include "tests/support/childcase.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

// RGB32 is always opaque, so pixelColor on the result compares exactly with plain Qt colours such
// as Qt::red.
QImage filled(const QSize &size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// In the child: the screens' names in sorted order, one line.
int printSortedScreens(int argc, char **argv)
{
    // The application must exist before screens can be queried, and the platform comes from
    // QT_QPA_PLATFORM, which the parent sets in the child's environment.
    QGuiApplication app(argc, argv);
    QStringList names;
    for (QScreen *screen : ScreenTools::sortedScreens())
        names << screen->name();
    // No newline is printed, because the parent compares the whole standard output byte for byte
    // with a value such as "L P R".
    std::fprintf(stdout, "%s", qPrintable(names.join(QLatin1Char(' '))));
    return 0;
}

} // namespace

// Registering the type lets QList<ScreenTools::ScreenGrab> serve as a QTest data column in
// nothingToShow_data.
Q_DECLARE_METATYPE(ScreenTools::ScreenGrab)

class TestScreenTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void screenLeftOfPrimary();
    void differentHeights();
    void laterGrabCoversEarlier();
    void nullGrabLeavesAreaBlack();
    void singleScreenIsTheGrab();
    void nothingToShow_data();
    void nothingToShow();
    void sortedScreens_data();
    void sortedScreens();
};

void TestScreenTools::screenLeftOfPrimary()
{
    const QImage composed = ScreenTools::composeScreens({
        { QRect(-1024, 0, 1024, 768), filled(QSize(1024, 768), Qt::red) },
        { QRect(0, 0, 1280, 1024), filled(QSize(1280, 1024), Qt::blue) },
    });
    // The result is the bounding box of both rects: x runs from -1024 to 1280, so the width is
    // 2304, and the height is the taller 1024. The left screen is shifted to x 0, so blue begins
    // at x 1024.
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
    // The width is 800 + 640 = 1440 and the height is the taller 900. The green screen covers only
    // y below 600, so (100, 700) lies in no grab and stays black.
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
    // The grabs overlap from 50 to 99 on both axes, and the later entry in the list is the one
    // seen there.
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
    // A null grab still counts toward the bounding box, so the width is 200 and its own area stays
    // black.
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

void TestScreenTools::nothingToShow_data()
{
    QTest::addColumn<QList<ScreenTools::ScreenGrab>>("grabs");
    QTest::newRow("no screens") << QList<ScreenTools::ScreenGrab>();
    // One failed grab must give a null image, not a 100x100 black one.
    QTest::newRow("the one grab failed")
        << QList<ScreenTools::ScreenGrab> { { QRect(0, 0, 100, 100), QImage() } };
    QTest::newRow("every grab failed") << QList<ScreenTools::ScreenGrab> {
        { QRect(0, 0, 100, 100), QImage() },
        { QRect(100, 0, 100, 100), QImage() },
    };
}

// A capture in which no screen could be read is empty, not a black picture.
void TestScreenTools::nothingToShow()
{
    QFETCH(QList<ScreenTools::ScreenGrab>, grabs);
    QVERIFY(ScreenTools::composeScreens(grabs).isNull());
}

void TestScreenTools::sortedScreens_data()
{
    QTest::addColumn<QByteArray>("screens");
    QTest::addColumn<QByteArray>("order");

    // The expected order follows the left edge: L at -1024, P at 0, R at 1280. The JSON lists them
    // in a different order.
    QTest::newRow("left to right") << QByteArray(
        R"([{"name":"R","x":1280,"y":0,"width":800,"height":600},)"
        R"({"name":"P","x":0,"y":0,"width":1280,"height":1024},)"
        R"({"name":"L","x":-1024,"y":300,"width":1024,"height":768}])")
                                   << QByteArray("L P R");
    // All left edges are 0, so the top edge decides: -600, then 0, then 600.
    QTest::newRow("equal left edges by top")
        << QByteArray(R"([{"name":"Low","x":0,"y":600,"width":800,"height":600},)"
                      R"({"name":"High","x":0,"y":-600,"width":800,"height":600},)"
                      R"({"name":"Mid","x":0,"y":0,"width":800,"height":600}])")
        << QByteArray("High Mid Low");
    // B comes first because its x of 0 beats A's 100, even though B's top of 900 is far below A's.
    QTest::newRow("left edge before top")
        << QByteArray(R"([{"name":"A","x":100,"y":0,"width":800,"height":600},)"
                      R"({"name":"B","x":0,"y":900,"width":100,"height":600}])")
        << QByteArray("B A");
}

// Real screens of Qt's offscreen platform, in a child process that owns the application object.
void TestScreenTools::sortedScreens()
{
    QFETCH(QByteArray, screens);
    QFETCH(QByteArray, order);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile config(dir.filePath(QStringLiteral("screens.json")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The row's JSON array is wrapped in an object under "screens", and the file path is handed to
    // the offscreen platform as configfile.
    config.write("{\"screens\":" + screens + "}");
    config.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               QStringLiteral("offscreen:configfile=") + config.fileName());
    // In the child, main sees this case name and runs printSortedScreens instead of the test
    // suite.
    const TestSession::Result result = TestSupport::runChildCase(QStringLiteral("sortedScreens"), env);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.standardOutput, order);
}

int main(int argc, char **argv)
{
    // This is checked before any application object exists, because the child must build its own
    // QGuiApplication and a process holds only one application object.
    if (TestSupport::childCase() == QLatin1String("sortedScreens"))
        return printSortedScreens(argc, argv);
    QCoreApplication app(argc, argv);
    TestScreenTools test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_screentools.moc"
