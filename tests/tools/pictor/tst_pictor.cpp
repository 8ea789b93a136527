#include "tests/support/displaycutter.h"
#include "tests/support/filecontent.h"
#include "tests/support/helperprocess.h"
#include "tests/support/hostilemember.h"
#include "tests/support/kernelsetting.h"
#include "tests/support/testdisplay.h"
#include "tests/support/testsession.h"
#include "tests/support/toolprocess.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegion>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString pictor = QStringLiteral(VX_PICTOR_EXE);

// ImageMagick runs as a decoder and painter independent of the program under test.
QByteArray imageMagick(const QString &tool, const QStringList &arguments, const QProcessEnvironment &env,
                       int *exitCode = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(tool, arguments);
    if (!process.waitForFinished(60000))
        process.kill();
    if (exitCode)
        *exitCode = process.exitCode();
    return process.readAllStandardOutput() + process.readAllStandardError();
}

QString imageSize(const QString &file)
{
    return QString::fromLatin1(imageMagick(QStringLiteral("identify"),
                                           { QStringLiteral("-format"), QStringLiteral("%wx%h"), file },
                                           QProcessEnvironment::systemEnvironment()));
}

// Draws a picture with ImageMagick's convert, given what to draw, into file and puts it on the
// display's root window; true when it was drawn.
bool showPicture(const QStringList &drawing, const QString &file, const QProcessEnvironment &env)
{
    int code = -1;
    imageMagick(QStringLiteral("convert"),
                drawing + QStringList { QStringLiteral("-depth"), QStringLiteral("8"), file }, env, &code);
    // display ends with 1 even when it has set the root window's picture; differingPixels tells
    // whether it did.
    imageMagick(QStringLiteral("display"), { QStringLiteral("-window"), QStringLiteral("root"), file }, env);
    return code == 0;
}

// Puts a known 1920x1080 picture, written to pattern, on the display's root window; true when it is there.
bool showPattern(const QString &pattern, const QProcessEnvironment &env)
{
    return showPicture(
        { QStringLiteral("-size"), QStringLiteral("1920x1080"), QStringLiteral("gradient:#ff0000-#0000ff"),
          QStringLiteral("-fill"), QStringLiteral("#00ff00"), QStringLiteral("-draw"),
          QStringLiteral("rectangle 0,0 99,49"), QStringLiteral("-fill"), QStringLiteral("#ffffff"),
          QStringLiteral("-draw"), QStringLiteral("rectangle 1800,1000 1919,1079") },
        pattern, env);
}

// "compare" prints the number of differing pixels.
QByteArray differingPixels(const QString &pattern, const QString &shot, const QProcessEnvironment &env)
{
    return imageMagick(
               QStringLiteral("compare"),
               { QStringLiteral("-metric"), QStringLiteral("AE"), pattern, shot, QStringLiteral("null:") },
               env)
        .trimmed();
}

// The environment without a platform chosen by whoever runs the tests.
QProcessEnvironment toolEnvironment(const TestSession &session)
{
    QProcessEnvironment env = session.environment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

struct Run
{
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QByteArray output;
    QByteArray error;
};

// A file system of its own with room for a few entries only, gone again with the object.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(const QString &path)
        : m_path(QFile::encodeName(path))
    {
        m_mounted = ::mount("none", m_path.constData(), "tmpfs", 0, "nr_inodes=8,size=1m,mode=0777") == 0;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool isMounted() const { return m_mounted; }

    // Takes every entry still free.
    bool fill() const
    {
        for (int i = 0; i < 64; ++i) {
            const QByteArray name = m_path + "/filler" + QByteArray::number(i);
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0)
                return errno == ENOSPC;
            ::close(fd);
        }
        return false;
    }

private:
    QByteArray m_path;
    bool m_mounted = false;
};

Run runPictor(const QProcessEnvironment &env, const QStringList &arguments, const QString &workingDir = {})
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workingDir);
    process.start(pictor, arguments);
    Run run;
    run.finished = process.waitForFinished(30000);
    if (!run.finished)
        process.kill();
    run.status = process.exitStatus();
    run.exitCode = process.exitCode();
    run.output = process.readAllStandardOutput();
    run.error = process.readAllStandardError();
    return run;
}

} // namespace

// The Pictor program run as a process on a real X display and on Qt's offscreen screens.
class TestPictor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void withoutCapture_data();
    void withoutCapture();
    void target_data();
    void target();
    void capturesWhatTheScreenShows();
    void targetNotReplaceable_data();
    void targetNotReplaceable();
    void severalScreens_data();
    void severalScreens();
    void severalXcbScreens_data();
    void severalXcbScreens();
    void twoXScreens();
    void displaysReadScreenByScreen_data();
    void displaysReadScreenByScreen();
    void shortWriteLeavesNoFile();
    void shortWriteOfALargeCapture();
    void linkRacedInAtTarget();
    void linkInPlaceOfTargetDirectory();
    void hardLinkedTarget_data();
    void hardLinkedTarget();
    void hardLinkedTargetWithoutRoom();
    void linkOnTheWayOutsideRoots_data();
    void linkOnTheWayOutsideRoots();
    void displayDiesBeforeGrab();
    void noDisplay_data();
    void noDisplay();

private:
    std::unique_ptr<TestSession> m_session;
};

void TestPictor::initTestCase()
{
    m_session = std::make_unique<TestSession>(TestSession::Display);
    QVERIFY2(m_session->isValid(), qPrintable(m_session->errorString()));
}

void TestPictor::withoutCapture_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("errorBegins");

    const QString target = QStringLiteral("TARGET");
    QTest::newRow("no file name") << QStringList {} << 1 << QByteArray() << QByteArray();
    QTest::newRow("empty file name") << QStringList { QStringLiteral("-f"), QString() } << 1 << QByteArray()
                                     << QByteArray();
    QTest::newRow("short version") << QStringList { QStringLiteral("-c"), QStringLiteral("-f"), target } << 0
                                   << QByteArray("11.17.2") << QByteArray();
    QTest::newRow("quit switch is not offered")
        << QStringList { QStringLiteral("-q"), QStringLiteral("-f"), target } << 1 << QByteArray()
        << QByteArray("PARSE ERROR: Argument: -q");
}

// Paths that end before the screens are touched: no file, whatever the display.
void TestPictor::withoutCapture()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, errorBegins);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    arguments.replaceInStrings(QStringLiteral("TARGET"), dir.filePath(QStringLiteral("out.png")));
    const Run run = runPictor(toolEnvironment(*m_session), arguments, dir.path());
    QVERIFY(run.finished);
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.output, output);
    // Started without a launcher, every run first reports the missing stop pipe, before any logger
    // exists; after it comes the row's own error, or nothing at all.
    const QByteArray pipeLine = "shutdownhelper: Failed to open pipe to listen for Service End.\n";
    QVERIFY2(run.error.startsWith(pipeLine), run.error.constData());
    const QByteArray rest = run.error.mid(pipeLine.size());
    if (errorBegins.isEmpty())
        QCOMPARE(rest, QByteArray());
    else
        QVERIFY2(rest.startsWith(errorBegins), run.error.constData());
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestPictor::target_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QByteArray>("oldContent");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("new file") << QStringLiteral("shot.png") << QByteArray() << 0;
    QTest::newRow("existing file is replaced")
        << QStringLiteral("shot.png") << QByteArray("not a picture") << 0;
    QTest::newRow("directory does not exist") << QStringLiteral("missing/shot.png") << QByteArray() << 1;
    QTest::newRow("name with blanks and umlauts")
        << QStringLiteral("Bildschirm Ä ü.png") << QByteArray() << 0;
}

void TestPictor::target()
{
    QFETCH(QString, relativePath);
    QFETCH(QByteArray, oldContent);
    QFETCH(int, exitCode);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(relativePath);
    if (!oldContent.isEmpty()) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(oldContent);
    }
    const Run run = runPictor(toolEnvironment(*m_session), { QStringLiteral("-f"), path });
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(QFile::exists(path), exitCode == 0);
    if (exitCode == 0)
        QCOMPARE(imageSize(path), QStringLiteral("1920x1080"));
}

// A known picture on the root window comes back pixel for pixel, read by another decoder.
void TestPictor::capturesWhatTheScreenShows()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pattern = dir.filePath(QStringLiteral("pattern.png"));
    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    const QProcessEnvironment env = toolEnvironment(*m_session);
    QVERIFY(showPattern(pattern, env));

    const Run run = runPictor(env, { QStringLiteral("-f"), shot });
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(imageSize(shot), QStringLiteral("1920x1080"));
    QCOMPARE(differingPixels(pattern, shot, env), QByteArray("0"));
}

void TestPictor::targetNotReplaceable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("asMember");
    QTest::addColumn<int>("exitCode");

    // The directory is the administrator's and closed to the member, so no new file can be made
    // beside the target.
    QTest::newRow("writable file in a closed directory, as a member")
        << QStringLiteral("writable file") << true << 0;
    QTest::newRow("file neither replaceable nor writable, as a member")
        << QStringLiteral("read-only file") << true << 1;
    QTest::newRow("directory") << QStringLiteral("directory") << false << 1;
}

// Where the new file cannot take the target's place, the exit code says whether the capture is in
// the target all the same.
void TestPictor::targetNotReplaceable()
{
    QFETCH(QString, kind);
    QFETCH(bool, asMember);
    QFETCH(int, exitCode);
    if (asMember && geteuid() != 0)
        QSKIP("playing another local user needs the administrator");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const QString pattern = dir.filePath(QStringLiteral("pattern.png"));
    const QProcessEnvironment env = toolEnvironment(*m_session);
    QVERIFY(showPattern(pattern, env));
    const QString target = dir.filePath(QStringLiteral("shot.png"));
    const QByteArray oldContent = "OLDCONTENT";
    const QString inside = target + QStringLiteral("/inside");
    if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(target));
        QVERIFY(TestSupport::writeFile(inside, oldContent));
    } else {
        QVERIFY(TestSupport::writeFile(target, oldContent));
        const mode_t mode = kind == QLatin1String("writable file") ? 0666 : 0444;
        QVERIFY(::chmod(QFile::encodeName(target).constData(), mode) == 0);
    }

    QStringList command = asMember ? TestSupport::hostileMember() : QStringList();
    command << pictor << QStringLiteral("-f") << target;
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(command.takeFirst(), command);
    QVERIFY(process.waitForFinished(30000));
    const QByteArray error = process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == exitCode, error.constData());
    // Removing the old target fails on every row; the run goes on all the same.
    QVERIFY2(error.contains("Failed to remove existing file\n"), error.constData());
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList({ QStringLiteral("pattern.png"), QStringLiteral("shot.png") }));
    if (kind == QLatin1String("directory")) {
        QVERIFY(QFileInfo(target).isDir());
        QCOMPARE(TestSupport::fileContent(inside), oldContent);
    } else if (exitCode == 0) {
        QCOMPARE(imageSize(target), QStringLiteral("1920x1080"));
        QCOMPARE(differingPixels(pattern, target, env), QByteArray("0"));
    } else {
        QCOMPARE(TestSupport::fileContent(target), oldContent);
    }
}

void TestPictor::severalScreens_data()
{
    QTest::addColumn<QByteArray>("screens");
    QTest::addColumn<QString>("size");

    QTest::newRow("different heights side by side")
        << QByteArray(R"([{"name":"A","x":0,"y":0,"width":1280,"height":1024},)"
                      R"({"name":"B","x":1280,"y":0,"width":1024,"height":768}])")
        << QStringLiteral("2304x1024");
    QTest::newRow("screen left of the primary")
        << QByteArray(R"([{"name":"P","x":0,"y":0,"width":1280,"height":1024},)"
                      R"({"name":"L","x":-1024,"y":0,"width":1024,"height":768}])")
        << QStringLiteral("2304x1024");
    QTest::newRow("equal left edges, one above the other")
        << QByteArray(R"([{"name":"Low","x":0,"y":600,"width":800,"height":600},)"
                      R"({"name":"High","x":0,"y":0,"width":800,"height":600}])")
        << QStringLiteral("800x1200");
    QTest::newRow("gap between screens")
        << QByteArray(R"([{"name":"A","x":0,"y":0,"width":640,"height":480},)"
                      R"({"name":"B","x":1000,"y":200,"width":640,"height":480}])")
        << QStringLiteral("1640x680");
}

// The offscreen platform is the only one here that shows Qt several screens side by side.
void TestPictor::severalScreens()
{
    QFETCH(QByteArray, screens);
    QFETCH(QString, size);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"screens\":" + screens + "}");
    file.close();

    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    QProcessEnvironment env = toolEnvironment(*m_session);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    const Run run = runPictor(env, { QStringLiteral("-f"), shot });
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(imageSize(shot), size);
}

void TestPictor::severalXcbScreens_data()
{
    QTest::addColumn<QSize>("root");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QString>("size");

    // The root is larger than the screens' union, so a capture that took the root as one screen shows.
    QTest::newRow("different heights side by side")
        << QSize(2400, 1100) << QList<QRect> { QRect(0, 0, 1280, 1024), QRect(1280, 0, 1024, 768) }
        << QStringLiteral("2304x1024");
    QTest::newRow("one above the other, apart from the origin")
        << QSize(1000, 1400) << QList<QRect> { QRect(100, 640, 800, 600), QRect(100, 40, 640, 600) }
        << QStringLiteral("800x1200");
}

// Qt's xcb plugin sees the monitors that xrandr sets on one root as screens with real pixels.
void TestPictor::severalXcbScreens()
{
    QFETCH(QSize, root);
    QFETCH(QList<QRect>, screens);
    QFETCH(QString, size);

    TestDisplay display(root);
    QVERIFY2(display.isValid(), qPrintable(display.errorString()));
    QProcessEnvironment env = toolEnvironment(*m_session);
    env.insert(QStringLiteral("DISPLAY"), display.display());
    for (int i = 0; i < screens.size(); ++i) {
        const QRect &screen = screens.at(i);
        // Sizes in millimetres do not matter; the first monitor replaces the output's own one.
        const QString geometry = QStringLiteral("%1/300x%2/200+%3+%4")
                                     .arg(screen.width())
                                     .arg(screen.height())
                                     .arg(screen.x())
                                     .arg(screen.y());
        const TestSession::Result xrandr = TestSupport::runProgram(
            QStringLiteral("xrandr"),
            { QStringLiteral("--setmonitor"), QStringLiteral("S%1").arg(i), geometry,
              i == 0 ? QStringLiteral("screen") : QStringLiteral("none") },
            env);
        QCOMPARE(xrandr.exitCode, 0);
    }

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pattern = dir.filePath(QStringLiteral("pattern.png"));
    QVERIFY(
        showPicture({ QStringLiteral("-size"), QStringLiteral("%1x%2").arg(root.width()).arg(root.height()),
                      QStringLiteral("gradient:#ff0000-#0000ff"), QStringLiteral("-fill"),
                      QStringLiteral("#00ff00"), QStringLiteral("-draw"),
                      QStringLiteral("rectangle %1,%2 %3,%4")
                          .arg(root.width() / 2)
                          .arg(root.height() / 3)
                          .arg(root.width() - 1)
                          .arg(root.height() / 2) },
                    pattern, env));

    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    const Run run = runPictor(env, { QStringLiteral("-f"), shot });
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(imageSize(shot), size);
    QRect bounding;
    for (const QRect &screen : screens)
        bounding |= screen;
    const auto crop = [](const QString &file, const QRect &area) {
        return QStringLiteral("%1[%2x%3+%4+%5]")
            .arg(file)
            .arg(area.width())
            .arg(area.height())
            .arg(area.x())
            .arg(area.y());
    };
    // Each screen's area of the shot against the same area of the root, by another decoder.
    for (const QRect &screen : screens) {
        const QRect inShot = screen.translated(-bounding.topLeft());
        const QByteArray differing
            = imageMagick(QStringLiteral("compare"),
                          { QStringLiteral("-metric"), QStringLiteral("AE"), crop(pattern, screen),
                            crop(shot, inShot), QStringLiteral("null:") },
                          env);
        QVERIFY2(differing.trimmed() == "0", differing.constData());
    }
    // What no screen covers is black, not what the root holds there.
    QRegion uncovered(QRect(QPoint(0, 0), bounding.size()));
    for (const QRect &screen : screens)
        uncovered -= screen.translated(-bounding.topLeft());
    QVERIFY(!uncovered.isEmpty());
    int code = -1;
    for (const QRect &area : uncovered) {
        const QString black = dir.filePath(QStringLiteral("black.png"));
        imageMagick(QStringLiteral("convert"),
                    { QStringLiteral("-size"), QStringLiteral("%1x%2").arg(area.width()).arg(area.height()),
                      QStringLiteral("xc:black"), black },
                    env, &code);
        QCOMPARE(code, 0);
        const QByteArray differing = imageMagick(QStringLiteral("compare"),
                                                 { QStringLiteral("-metric"), QStringLiteral("AE"),
                                                   crop(shot, area), black, QStringLiteral("null:") },
                                                 env);
        QVERIFY2(differing.trimmed() == "0", differing.constData());
    }
}

// Each X screen is a root window of its own, and Qt shows both at 0,0: the picture is the union
// of the two with each screen's grab drawn in the order of the sorted screens, not root 0 alone.
// Screen 0 is the larger, so that its root alone could hold the union. Qt lists the display's
// default screen first, and the sort keeps screens of the same place in that order, so screen 1
// is drawn last, over screen 0's corner.
void TestPictor::twoXScreens()
{
    const QSize first(1280, 1024);
    const QSize second(640, 480);
    TestDisplay display(QList<QSize> { first, second });
    QVERIFY2(display.isValid(), qPrintable(display.errorString()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment env = toolEnvironment(*m_session);
    const QString firstPicture = dir.filePath(QStringLiteral("first.png"));
    const QString secondPicture = dir.filePath(QStringLiteral("second.png"));
    env.insert(QStringLiteral("DISPLAY"), display.display() + QStringLiteral(".0"));
    QVERIFY(showPicture(
        { QStringLiteral("-size"), QStringLiteral("1280x1024"), QStringLiteral("gradient:#ff0000-#0000ff") },
        firstPicture, env));
    env.insert(QStringLiteral("DISPLAY"), display.display() + QStringLiteral(".1"));
    QVERIFY(showPicture({ QStringLiteral("-size"), QStringLiteral("640x480"), QStringLiteral("xc:#00ff00"),
                          QStringLiteral("-fill"), QStringLiteral("#ffffff"), QStringLiteral("-draw"),
                          QStringLiteral("rectangle 100,100 299,199") },
                        secondPicture, env));
    const QString expected = dir.filePath(QStringLiteral("expected.png"));
    int code = -1;
    imageMagick(QStringLiteral("convert"),
                { firstPicture, secondPicture, QStringLiteral("-composite"), QStringLiteral("-depth"),
                  QStringLiteral("8"), expected },
                env, &code);
    QCOMPARE(code, 0);

    env.insert(QStringLiteral("DISPLAY"), display.display());
    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    const Run run = runPictor(env, { QStringLiteral("-f"), shot });
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(imageSize(shot), QStringLiteral("1280x1024"));
    QCOMPARE(differingPixels(expected, shot, env), QByteArray("0"));
}

void TestPictor::displaysReadScreenByScreen_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("scaleFactor");
    QTest::addColumn<QString>("size");

    // Pure colours come back exactly in 16 bits too.
    QTest::newRow("16-bit colour") << 16 << QString() << QStringLiteral("1920x1080");
    // Qt's coordinates are then half the display's pixels, and so is the picture.
    QTest::newRow("screens scaled by 2") << 24 << QStringLiteral("2") << QStringLiteral("960x540");
}

// Displays whose root window cannot be taken as the picture as it stands: each screen is grabbed
// and drawn in Qt's coordinates.
void TestPictor::displaysReadScreenByScreen()
{
    QFETCH(int, depth);
    QFETCH(QString, scaleFactor);
    QFETCH(QString, size);

    TestDisplay display(QSize(1920, 1080), depth);
    QVERIFY2(display.isValid(), qPrintable(display.errorString()));
    QProcessEnvironment env = toolEnvironment(*m_session);
    env.insert(QStringLiteral("DISPLAY"), display.display());
    if (!scaleFactor.isEmpty())
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), scaleFactor);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pattern = dir.filePath(QStringLiteral("pattern.png"));
    QVERIFY(showPicture({ QStringLiteral("-size"), QStringLiteral("1920x1080"), QStringLiteral("xc:#ff0000"),
                          QStringLiteral("-fill"), QStringLiteral("#00ff00"), QStringLiteral("-draw"),
                          QStringLiteral("rectangle 0,0 959,539"), QStringLiteral("-fill"),
                          QStringLiteral("#ffffff"), QStringLiteral("-draw"),
                          QStringLiteral("rectangle 960,540 1919,1079") },
                        pattern, env));

    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    const Run run = runPictor(env, { QStringLiteral("-f"), shot });
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(imageSize(shot), size);
    // The whole screen, at the size of Qt's coordinates: the areas of pure colour end on even pixels.
    const QString expected = dir.filePath(QStringLiteral("expected.png"));
    int code = -1;
    imageMagick(QStringLiteral("convert"),
                { pattern, QStringLiteral("-sample"), size + QLatin1Char('!'), expected }, env, &code);
    QCOMPARE(code, 0);
    QCOMPARE(differingPixels(expected, shot, env), QByteArray("0"));
}

// A file cut short (here by a file-size limit) is no screenshot: exit code 1 and nothing left.
void TestPictor::shortWriteLeavesNoFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    QProcess process;
    process.setProcessEnvironment(toolEnvironment(*m_session));
    // Writes past 512 bytes fail with an error instead of raising the signal.
    process.start(QStringLiteral("sh"),
                  { QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 1; exec \"$0\" -f \"$1\""),
                    pictor, shot });
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(!QFile::exists(shot));
}

// A noisy screen gives a capture far larger than Qt's write buffer, so the writes that the limit
// cuts short are the file's own, not a flush: exit code 1 and nothing left all the same.
void TestPictor::shortWriteOfALargeCapture()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QProcessEnvironment env = toolEnvironment(*m_session);
    const QString noise = dir.filePath(QStringLiteral("noise.png"));
    int code = -1;
    imageMagick(QStringLiteral("convert"),
                { QStringLiteral("-size"), QStringLiteral("1920x1080"), QStringLiteral("xc:"),
                  QStringLiteral("-seed"), QStringLiteral("7"), QStringLiteral("+noise"),
                  QStringLiteral("Random"), QStringLiteral("-depth"), QStringLiteral("8"), noise },
                env, &code);
    QCOMPARE(code, 0);
    imageMagick(QStringLiteral("display"), { QStringLiteral("-window"), QStringLiteral("root"), noise }, env);
    const QString full = dir.filePath(QStringLiteral("full.png"));
    QCOMPARE(runPictor(env, { QStringLiteral("-f"), full }).exitCode, 0);
    QVERIFY2(QFileInfo(full).size() > 1024 * 1024, qPrintable(QString::number(QFileInfo(full).size())));

    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    QProcess process;
    process.setProcessEnvironment(env);
    // Writes past 64 KiB fail with an error instead of raising the signal.
    process.start(QStringLiteral("sh"),
                  { QStringLiteral("-c"),
                    QStringLiteral("trap '' XFSZ; ulimit -f 128; exec \"$0\" -f \"$1\""), pictor, shot });
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(!QFile::exists(shot));
}

// The target lies in a sticky directory that everyone may write to. Another user keeps putting a
// link to an administrator-only file under the target's name, so one stands there again right
// after Pictor removed the old target: the picture must still never go through it.
void TestPictor::linkRacedInAtTarget()
{
    if (geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    QTemporaryDir shared;
    QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0);
    QTemporaryDir outsideRoot;
    TestSupport::OutsideTarget outside(outsideRoot.filePath(QStringLiteral("secret")),
                                       TestSupport::OutsideTarget::File);
    QVERIFY(outside.isValid());
    const QString shot = shared.filePath(QStringLiteral("shot.png"));
    QStringList command = TestSupport::hostileMember();
    command << QStringLiteral("/bin/sh") << QStringLiteral("-c")
            << QStringLiteral("ln -s \"$0\" \"$1\" && echo planted && while :; do ln -s \"$0\" \"$1\" "
                              "2>/dev/null; done")
            << outside.path() << shot;
    QProcess planter;
    TestSupport::endWithParent(planter);
    planter.start(command.takeFirst(), command);
    QVERIFY(planter.waitForStarted());
    QVERIFY2(planter.waitForReadyRead(10000), planter.readAllStandardError().constData());

    const Run run = runPictor(toolEnvironment(*m_session), { QStringLiteral("-f"), shot });
    TestSupport::stopProcess(planter);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(!run.error.contains("Failed to remove existing file"), run.error.constData());
    QCOMPARE(outside.changes(), QString());
    QVERIFY(!QFileInfo(shot).isSymLink());
    QCOMPARE(imageSize(shot), QStringLiteral("1920x1080"));
}

// A member of users has put a link to an administrator-only directory in place of the media
// directory: Pictor neither removes nor writes the file of the target's name there.
void TestPictor::linkInPlaceOfTargetDirectory()
{
    if (geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    const QString dataRoot = m_session->dataRoot();
    QVERIFY(QDir().mkpath(dataRoot));
    QVERIFY(::chmod(QFile::encodeName(dataRoot + QStringLiteral("/..")).constData(), 0755) == 0);
    QVERIFY(TestSupport::openToUsers(dataRoot));
    QTemporaryDir outsideRoot;
    TestSupport::OutsideTarget outside(outsideRoot.filePath(QStringLiteral("secret")),
                                       TestSupport::OutsideTarget::Directory);
    QVERIFY(outside.isValid());
    const QString media = dataRoot + QStringLiteral("/media");
    QVERIFY(TestSupport::runAsHostileMember(QStringLiteral("ln -s '%1' '%2'").arg(outside.path(), media)));

    const Run run
        = runPictor(toolEnvironment(*m_session), { QStringLiteral("-f"), media + QStringLiteral("/inside") });
    QVERIFY(QFile::remove(media));
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(outside.changes(), QString());
}

void TestPictor::hardLinkedTarget_data()
{
    QTest::addColumn<int>("links");
    QTest::addColumn<bool>("captured");

    // Only a file that no other name holds is removed before the capture.
    QTest::newRow("one link, no capture") << 1 << false;
    QTest::newRow("two links, no capture") << 2 << false;
    QTest::newRow("two links, captured") << 2 << true;
}

// The target is one of two names of a file: the new file takes the name's place by the rename, and
// until then the name stays as it was; the file under the other name is never written. Without a
// capture (the display dies at the grab) the name keeps its old file.
void TestPictor::hardLinkedTarget()
{
    QFETCH(int, links);
    QFETCH(bool, captured);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("shot.png"));
    const QString other = dir.filePath(QStringLiteral("other"));
    const QByteArray oldContent = "OLDCONTENT";
    QVERIFY(TestSupport::writeFile(target, oldContent));
    if (links == 2)
        QVERIFY(::link(QFile::encodeName(target).constData(), QFile::encodeName(other).constData()) == 0);
    QProcessEnvironment env = toolEnvironment(*m_session);
    std::optional<DisplayCutter> cutter;
    if (!captured) {
        cutter.emplace(m_session->display());
        QVERIFY(cutter->isValid());
        env.insert(QStringLiteral("DISPLAY"), cutter->display());
    }

    const Run run = runPictor(env, { QStringLiteral("-f"), target });
    QVERIFY(run.finished);
    QVERIFY2(run.exitCode == (captured ? 0 : 1), run.error.constData());
    QVERIFY2(!run.error.contains("Failed to remove existing file"), run.error.constData());
    if (links == 2)
        QCOMPARE(TestSupport::fileContent(other), oldContent);
    struct stat status = {};
    const bool exists = ::lstat(QFile::encodeName(target).constData(), &status) == 0;
    if (captured) {
        QVERIFY(exists);
        QCOMPARE(status.st_nlink, nlink_t(1));
        QCOMPARE(imageSize(target), QStringLiteral("1920x1080"));
    } else if (links == 1) {
        QVERIFY(!exists);
    } else {
        QVERIFY(exists);
        QCOMPARE(status.st_nlink, nlink_t(2));
        QCOMPARE(TestSupport::fileContent(target), oldContent);
    }
}

// Where anyone may hard-link any file, a member of users links an administrator-only file in at the
// target and uses up the file system's entries, so that no new file can take the target's place:
// the linked file is not written in place either, and the capture counts as not made.
void TestPictor::hardLinkedTargetWithoutRoom()
{
    if (geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    const TestSupport::KernelSetting anyHardLink(QStringLiteral("fs.protected_hardlinks"), "0");
    if (!anyHardLink.isSet())
        QSKIP("fs.protected_hardlinks cannot be changed here");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    const SmallFileSystem media(dir.path());
    if (!media.isMounted())
        QSKIP("no file system can be mounted here");
    // Beside the target, on its file system: a hard link cannot cross one.
    TestSupport::OutsideTarget outside(dir.filePath(QStringLiteral("secret")),
                                       TestSupport::OutsideTarget::File);
    QVERIFY(outside.isValid());
    const QString target = dir.filePath(QStringLiteral("shot.png"));
    QVERIFY(TestSupport::runAsHostileMember(QStringLiteral("ln '%1' '%2'").arg(outside.path(), target)));
    QVERIFY(media.fill());

    const Run run = runPictor(toolEnvironment(*m_session), { QStringLiteral("-f"), target });
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(outside.changes(), QString());
}

void TestPictor::linkOnTheWayOutsideRoots_data()
{
    QTest::addColumn<bool>("planted");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("the administrator's link in a closed directory") << false << 0;
    QTest::newRow("a member's link in a directory open to users") << true << 1;
}

// A target outside the installation's roots, reached through a link to an administrator-only
// directory on the way: followed where only the administrator could have made it, refused where a
// member of users made it, and nothing comes into that directory then.
void TestPictor::linkOnTheWayOutsideRoots()
{
    QFETCH(bool, planted);
    QFETCH(int, exitCode);
    if (geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    TestSupport::OutsideTarget outside(dir.filePath(QStringLiteral("secret")),
                                       TestSupport::OutsideTarget::Directory);
    QVERIFY(outside.isValid());
    const QString shared = dir.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(shared));
    if (planted) {
        QVERIFY(TestSupport::openToUsers(shared));
        QVERIFY(
            TestSupport::runAsHostileMember(QStringLiteral("ln -s '%1' '%2/media'").arg(dir.path(), shared)));
    } else {
        QVERIFY(QFile::link(dir.path(), shared + QStringLiteral("/media")));
    }
    const QString target = shared + QStringLiteral("/media/secret/shot.png");

    const Run run = runPictor(toolEnvironment(*m_session), { QStringLiteral("-f"), target });
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(QFile::exists(outside.path() + QStringLiteral("/shot.png")), exitCode == 0);
}

// The display answers until the grab and is gone then: no screen could be read, so there is
// no screenshot, rather than a black picture reported as written.
void TestPictor::displayDiesBeforeGrab()
{
    DisplayCutter cutter(m_session->display());
    QVERIFY(cutter.isValid());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    QProcessEnvironment env = toolEnvironment(*m_session);
    env.insert(QStringLiteral("DISPLAY"), cutter.display());
    const Run run = runPictor(env, { QStringLiteral("-f"), shot });
    QVERIFY(run.finished);
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY(cutter.cut());
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.error.contains("Failed to get screen content\n"), run.error.constData());
    QVERIFY(!QFile::exists(shot));
}

void TestPictor::noDisplay_data()
{
    QTest::addColumn<bool>("withBus");
    QTest::newRow("no bus") << false;
    QTest::newRow("watchdog on the session bus") << true;
}

// Qt cannot reach the display: Pictor says why and ends with 1 at once. That is no crash, so
// there is neither a stack dump nor a restart request, and no file is left.
void TestPictor::noDisplay()
{
    QFETCH(bool, withBus);
    TestSession session(withBus ? TestSession::Bus : TestSession::NoServices);
    QVERIFY2(session.isValid(), qPrintable(session.errorString()));
    std::unique_ptr<ToolProcess> watchdog;
    if (withBus) {
        watchdog = std::make_unique<ToolProcess>(session, QStringLiteral(VX_TEST_TOOL_EXE),
                                                 QStringList { QStringLiteral("overseer") });
        QVERIFY(watchdog->start());
        QVERIFY(watchdog->waitForOutput("READY"));
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    QProcessEnvironment env = toolEnvironment(session);
    // Not a display name at all, so that no other test's server can answer it.
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral("no-such-display"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setReadChannel(QProcess::StandardError);
    process.start(pictor, { QStringLiteral("-f"), shot });
    // Counted from Pictor's first line (its stop handling is armed then), so that loading the
    // program on a busy machine does not count.
    QVERIFY(process.waitForReadyRead(30000));
    QElapsedTimer elapsed;
    elapsed.start();
    Run run;
    run.finished = process.waitForFinished(30000);
    QVERIFY2(elapsed.elapsed() < 1000, QByteArray::number(elapsed.elapsed()).constData());
    run.status = process.exitStatus();
    run.exitCode = process.exitCode();
    run.output = process.readAllStandardOutput();
    run.error = process.readAllStandardError();
    QVERIFY(run.finished);
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 1);
    // Each of Qt's messages once.
    QVERIFY2(run.error.count("could not connect to display no-such-display") == 1, run.error.constData());
    QVERIFY2(run.error.count("no Qt platform plugin could be initialized") == 1, run.error.constData());
    QVERIFY(!run.error.contains("stack: "));
    QCOMPARE(run.output, QByteArray());
    QVERIFY(!QFile::exists(shot));
    if (withBus) {
        // Sent after Pictor ended, so it reaches the watchdog after anything Pictor sent.
        QDBusConnection bus = QDBusConnection::connectToBus(session.busAddress(), QStringLiteral("probe"));
        QDBusMessage probe = QDBusMessage::createMethodCall(
            QStringLiteral("com.quillmoor.tools.vxOverseer"), QStringLiteral("/"),
            QStringLiteral("com.quillmoor.tools.vxOverseer"), QStringLiteral("restartTool"));
        probe << QStringLiteral("probe");
        QVERIFY(bus.send(probe));
        QVERIFY(watchdog->waitForOutput("RESTART probe"));
        QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
        QVERIFY2(!watchdog->standardOutput().contains("RESTART Pictor"),
                 watchdog->standardOutput().constData());
    }
}

QTEST_GUILESS_MAIN(TestPictor)
#include "tst_pictor.moc"
