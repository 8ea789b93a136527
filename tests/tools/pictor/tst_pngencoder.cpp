#include "tools/pictor/pngencoder.h"

#include "tests/support/testsession.h"

#include <QBuffer>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Takes the first limit bytes written to it and refuses the rest, as a full disk does.
class LimitedDevice : public QIODevice
{
public:
    explicit LimitedDevice(qint64 limit)
        : m_limit(limit)
    {
        open(QIODevice::WriteOnly);
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override
    {
        const qint64 taken = std::min(size, m_limit - m_written);
        m_written += taken;
        return taken > 0 ? taken : -1;
    }

private:
    const qint64 m_limit;
    qint64 m_written = 0;
};

// Smooth gradients, hard edges and noise: every filter type wins somewhere.
QImage sampleImage(const QSize &size, QImage::Format format)
{
    QImage image(size, format);
    QRandomGenerator random(42);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int noise = (x / 37 + y / 23) % 3 == 0 ? int(random.bounded(256)) : 0;
            line[x] = qRgba((x * 7 + noise) & 0xff, (y * 3) & 0xff, (x ^ y) & 0xff,
                            format == QImage::Format_ARGB32 ? (x + y) & 0xff : 0xff);
        }
    }
    QPainter painter(&image);
    painter.fillRect(QRect(size.width() / 4, size.height() / 4, size.width() / 3, size.height() / 3),
                     Qt::white);
    return image;
}

// Colour ramps under fine grain, as photos and rendered backgrounds have, where short matches cost
// more than literals; every other band of flatBand rows is one plain colour (0: grain everywhere).
QImage grainyImage(const QSize &size, int flatBand)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(7);
    const auto channel
        = [&random](int base) { return std::clamp(base + int(random.bounded(13)) - 6, 0, 255); };
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const bool flat = flatBand > 0 && (y / flatBand) % 2 == 1;
        for (int x = 0; x < size.width(); ++x) {
            line[x] = flat
                ? qRgb(236, 236, 236)
                : qRgb(channel(x * 255 / size.width()), channel(y * 255 / size.height()), channel(128));
        }
    }
    return image;
}

// Glyphs of one size, dark strokes on white, as a bitmap font gives them.
std::vector<QImage> glyphSet(const QSize &cell, int count)
{
    QRandomGenerator random(3);
    std::vector<QImage> glyphs;
    for (int i = 0; i < count; ++i) {
        QImage glyph(cell, QImage::Format_RGB32);
        glyph.fill(Qt::white);
        for (int stroke = 0; stroke < 3; ++stroke) {
            const int x = int(random.bounded(cell.width() - 1)),
                      y = 3 + int(random.bounded(cell.height() - 6));
            for (int j = 0; j < 4; ++j)
                glyph.setPixel(stroke == 0 ? x : std::min(x + j, cell.width() - 2),
                               stroke == 0 ? y + j - 1 : y, qRgb(0, 0, 0));
        }
        glyphs.push_back(glyph);
    }
    return glyphs;
}

// Lines of words drawn from a small vocabulary, as prose repeats them, in a window under a title bar.
void drawTextWindow(QPainter &painter, const QRect &window, QRandomGenerator &random)
{
    const QSize cell(6, 13);
    static const std::vector<QImage> glyphs = glyphSet(cell, 60);
    std::vector<std::vector<int>> words(80);
    for (std::vector<int> &word : words) {
        for (int i = 1 + int(random.bounded(7)); i > 0; --i)
            word.push_back(int(random.bounded(int(glyphs.size()))));
    }
    painter.fillRect(window, Qt::white);
    painter.fillRect(window.x(), window.y(), window.width(), cell.height() * 2, QColor(70, 110, 170));
    for (int y = window.top() + cell.height() * 3; y + cell.height() <= window.bottom(); y += cell.height()) {
        const int end = window.right() - int(random.bounded(window.width() / 2));
        for (int x = window.left() + 4;;) {
            const std::vector<int> &word = words[random.bounded(int(words.size()))];
            if (x + int(word.size()) * cell.width() > end)
                break;
            for (int glyph : word) {
                painter.drawImage(x, y, glyphs[glyph]);
                x += cell.width();
            }
            x += cell.width();
        }
    }
}

// Two windows of text over the image, covering about half of it.
QImage withWindows(QImage image)
{
    QRandomGenerator random(5);
    const int w = image.width(), h = image.height();
    QPainter painter(&image);
    drawTextWindow(painter, QRect(w / 20, h / 20, w / 2, h * 2 / 3), random);
    drawTextWindow(painter, QRect(w * 2 / 5, h / 3, w / 2, h / 2), random);
    return image;
}

// A plain desktop under two windows of text.
QImage desktopImage(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(qRgb(46, 52, 64));
    return withWindows(image);
}

// A large plain desktop with text in one corner.
QImage plainDesktopImage(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(qRgb(46, 52, 64));
    QPainter(&image).drawImage(0, 0, desktopImage(size / 4));
    return image;
}

// Bands of identical rows, as plain stretches of a screen give, between rows that differ.
QImage withRepeatedRows(const QImage &image)
{
    QImage repeated = image.copy();
    for (int y = 1; y < repeated.height(); ++y) {
        if ((y / 7) % 2 == 1)
            std::memcpy(repeated.scanLine(y), repeated.constScanLine(y - 1), repeated.bytesPerLine());
    }
    return repeated;
}

// In roundTrip's grain column: desktopImage rather than sampleImage (-1) or grainyImage.
const int desktop = -2;

QByteArray qtEncoding(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", -1);
    return png;
}

// The pixels as another decoder than Qt's reads them.
QByteArray decodedByImageMagick(const QByteArray &png, const char *map)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("image.png"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return QByteArray();
    out.write(png);
    out.close();
    TestSession session;
    return session
        .run(QStringLiteral("convert"),
             { file, QStringLiteral("-depth"), QStringLiteral("8"),
               QString::fromLatin1(map) + QStringLiteral(":-") })
        .standardOutput;
}

QByteArray rawPixels(const QImage &image, bool alpha)
{
    QByteArray raw;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            raw.append(char(qRed(pixel))).append(char(qGreen(pixel))).append(char(qBlue(pixel)));
            if (alpha)
                raw.append(char(qAlpha(pixel)));
        }
    }
    return raw;
}

// An image over pages of its own, which tells, when the image lets go of them, how many of them
// were still in memory.
class PagedImage
{
public:
    explicit PagedImage(const QImage &source)
        : m_length(std::size_t(source.sizeInBytes()))
        , m_pages(static_cast<uchar *>(
              mmap(nullptr, m_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)))
    {
        std::memcpy(m_pages, source.constBits(), m_length);
    }

    QImage image(const QImage &source)
    {
        return QImage(m_pages, source.width(), source.height(), int(source.bytesPerLine()), source.format(),
                      release, this);
    }
    // The share of the pages in memory when the image let go of them; -1 while it holds them.
    double residentShare() const { return m_residentShare; }

private:
    static void release(void *self)
    {
        auto *paged = static_cast<PagedImage *>(self);
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> resident((paged->m_length + page - 1) / page);
        if (mincore(paged->m_pages, paged->m_length, resident.data()) == 0) {
            const auto inMemory = std::count_if(resident.begin(), resident.end(),
                                                [](unsigned char flags) { return flags & 1; });
            paged->m_residentShare = double(inMemory) / double(resident.size());
        }
        munmap(paged->m_pages, paged->m_length);
    }

    const std::size_t m_length;
    uchar *const m_pages;
    double m_residentShare = -1;
};

} // namespace

class TestPngEncoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void otherDecoderReadsSamePixels_data();
    void otherDecoderReadsSamePixels();
    void noLargerThanQtDefault_data();
    void noLargerThanQtDefault();
    void nullImage();
    void writtenInParts_data();
    void writtenInParts();
    void shortWriteFails_data();
    void shortWriteFails();
    void handedOverImage_data();
    void handedOverImage();
};

void TestPngEncoder::roundTrip_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("repeatedRows");
    QTest::addColumn<int>("grain");

    QTest::newRow("one pixel") << QSize(1, 1) << int(QImage::Format_RGB32) << 0 << false << -1;
    QTest::newRow("fewer rows than a slice")
        << QSize(300, 20) << int(QImage::Format_RGB32) << 8 << false << -1;
    QTest::newRow("one thread") << QSize(640, 480) << int(QImage::Format_RGB32) << 1 << false << -1;
    QTest::newRow("uneven slices") << QSize(333, 1001) << int(QImage::Format_RGB32) << 7 << false << -1;
    QTest::newRow("narrow: window reaches back over several slices")
        << QSize(20, 1000) << int(QImage::Format_RGB32) << 8 << false << -1;
    QTest::newRow("alpha") << QSize(200, 300) << int(QImage::Format_ARGB32) << 3 << false << -1;
    QTest::newRow("premultiplied alpha")
        << QSize(64, 256) << int(QImage::Format_ARGB32_Premultiplied) << 2 << false << -1;
    QTest::newRow("more slices than threads")
        << QSize(1200, 900) << int(QImage::Format_RGB32) << 3 << false << -1;
    QTest::newRow("repeated rows") << QSize(500, 300) << int(QImage::Format_RGB32) << 2 << true << -1;
    QTest::newRow("repeated rows, alpha") << QSize(300, 200) << int(QImage::Format_ARGB32) << 1 << true << -1;
    QTest::newRow("other format") << QSize(120, 130) << int(QImage::Format_RGB888) << 2 << false << -1;
    // Grain goes through zlib, plain bands through libdeflate: their slices must join either way.
    QTest::newRow("grain") << QSize(900, 700) << int(QImage::Format_RGB32) << 4 << false << 0;
    QTest::newRow("grain, one thread") << QSize(600, 400) << int(QImage::Format_RGB32) << 1 << false << 0;
    QTest::newRow("grain and plain bands")
        << QSize(1200, 900) << int(QImage::Format_RGB32) << 3 << false << 150;
    QTest::newRow("grain, plain band, grain")
        << QSize(1200, 900) << int(QImage::Format_RGB32) << 3 << false << 300;
    QTest::newRow("desktop") << QSize(1280, 1024) << int(QImage::Format_RGB32) << 3 << false << desktop;
    QTest::newRow("desktop, one thread")
        << QSize(1600, 1200) << int(QImage::Format_RGB32) << 1 << false << desktop;
}

void TestPngEncoder::roundTrip()
{
    QFETCH(QSize, size);
    QFETCH(int, format);
    QFETCH(int, threads);
    QFETCH(bool, repeatedRows);
    QFETCH(int, grain);
    QImage image = grain >= 0 ? grainyImage(size, grain)
        : grain == desktop    ? desktopImage(size)
                           : sampleImage(size, QImage::Format_ARGB32).convertToFormat(QImage::Format(format));
    if (repeatedRows)
        image = withRepeatedRows(image);

    QImage decoded;
    QVERIFY(decoded.loadFromData(PngEncoder::encode(image, threads), "PNG"));
    QCOMPARE(decoded.size(), size);
    const QImage::Format common = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    QCOMPARE(decoded.convertToFormat(common), image.convertToFormat(common));
}

void TestPngEncoder::otherDecoderReadsSamePixels_data()
{
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<bool>("grain");
    QTest::newRow("rgb") << false << false;
    QTest::newRow("rgba") << true << false;
    QTest::newRow("grain and plain bands") << false << true;
}

void TestPngEncoder::otherDecoderReadsSamePixels()
{
    QFETCH(bool, alpha);
    QFETCH(bool, grain);
    // Large enough for several slices, so that their joins are read too.
    const QSize size(700, 711);
    const QImage image = grain ? grainyImage(size, 120)
                               : sampleImage(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const QByteArray decoded = decodedByImageMagick(PngEncoder::encode(image, 4), alpha ? "rgba" : "rgb");
    QCOMPARE(decoded.size(), rawPixels(image, alpha).size());
    QVERIFY(decoded == rawPixels(image, alpha));
}

void TestPngEncoder::noLargerThanQtDefault_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("threads");
    QTest::newRow("screen") << sampleImage(QSize(1280, 720), QImage::Format_RGB32) << 0;
    QTest::newRow("grain") << grainyImage(QSize(1280, 720), 0) << 0;
    QTest::newRow("grain and plain bands") << grainyImage(QSize(1280, 720), 100) << 0;
    QTest::newRow("desktop") << desktopImage(QSize(1920, 1080)) << 0;
    QTest::newRow("desktop, one thread") << desktopImage(QSize(1920, 1080)) << 1;
    QTest::newRow("plain desktop") << plainDesktopImage(QSize(3840, 2160)) << 0;
    // Noise is told by the bytes it fills, however much of the slice windows cover.
    QTest::newRow("grain and plain bands under windows, one thread")
        << withWindows(grainyImage(QSize(1280, 720), 100)) << 1;
}

void TestPngEncoder::noLargerThanQtDefault()
{
    QFETCH(QImage, image);
    QFETCH(int, threads);
    const QByteArray ours = PngEncoder::encode(image, threads);
    const QByteArray qt = qtEncoding(image);
    QVERIFY2(ours.size() <= qt.size(), qPrintable(QStringLiteral("%1 > %2").arg(ours.size()).arg(qt.size())));
}

void TestPngEncoder::nullImage() { QVERIFY(PngEncoder::encode(QImage()).isEmpty()); }

void TestPngEncoder::writtenInParts_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("threads");
    QTest::newRow("one thread, one slice") << sampleImage(QSize(300, 200), QImage::Format_RGB32) << 1;
    // More than one thread's slice holds: it deflates them one after the other.
    QTest::newRow("one thread, several slices") << sampleImage(QSize(1500, 1300), QImage::Format_RGB32) << 1;
    QTest::newRow("one thread, grain and plain bands") << grainyImage(QSize(1500, 1300), 200) << 1;
    QTest::newRow("several threads") << sampleImage(QSize(1200, 900), QImage::Format_ARGB32) << 3;
}

// The parts as they go to the file, one write after the other, make the PNG of the image.
void TestPngEncoder::writtenInParts()
{
    QFETCH(QImage, image);
    QFETCH(int, threads);
    const EncodedPng png = PngEncoder::encodeInParts(image, threads);
    QVERIFY(!png.isNull());
    QByteArray written;
    QBuffer buffer(&written);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(png.writeTo(buffer));
    QCOMPARE(qint64(written.size()), png.size());
    const QByteArray decoded = decodedByImageMagick(written, image.hasAlphaChannel() ? "rgba" : "rgb");
    QVERIFY(decoded == rawPixels(image, image.hasAlphaChannel()));
}

void TestPngEncoder::shortWriteFails_data()
{
    QTest::addColumn<int>("fromEnd");
    QTest::newRow("cut in the first part") << -1;
    QTest::newRow("cut among the slices") << 100000;
    QTest::newRow("last byte refused") << 1;
}

void TestPngEncoder::shortWriteFails()
{
    QFETCH(int, fromEnd);
    const EncodedPng png = PngEncoder::encodeInParts(sampleImage(QSize(1200, 900), QImage::Format_RGB32), 3);
    QVERIFY(png.size() > 200000);
    LimitedDevice device(fromEnd < 0 ? 20 : png.size() - fromEnd);
    QVERIFY(!png.writeTo(device));
}

void TestPngEncoder::handedOverImage_data()
{
    QTest::addColumn<QImage>("source");
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("keepCopy");

    QTest::newRow("one thread, several slices")
        << sampleImage(QSize(1500, 1300), QImage::Format_RGB32) << 1 << false;
    QTest::newRow("several threads") << sampleImage(QSize(1200, 900), QImage::Format_RGB32) << 3 << false;
    QTest::newRow("grain and plain bands") << grainyImage(QSize(1500, 1300), 200) << 4 << false;
    // Someone else still holds the image: its rows stay as they are.
    QTest::newRow("held elsewhere too") << sampleImage(QSize(1200, 900), QImage::Format_RGB32) << 3 << true;
}

// An image no one else holds gives back its rows' memory once they are encoded, and the PNG still
// shows every pixel.
void TestPngEncoder::handedOverImage()
{
    QFETCH(QImage, source);
    QFETCH(int, threads);
    QFETCH(bool, keepCopy);

    PagedImage paged(source);
    QImage image = paged.image(source);
    QImage copy = keepCopy ? image : QImage();
    const EncodedPng png = PngEncoder::encodeInParts(std::move(image), threads);
    QVERIFY(!png.isNull());
    QImage decoded;
    QVERIFY(decoded.loadFromData(png.toByteArray(), "PNG"));
    QCOMPARE(decoded.convertToFormat(QImage::Format_RGB32), source);
    if (keepCopy) {
        QCOMPARE(copy, source);
        copy = QImage();
        QCOMPARE(paged.residentShare(), 1.0);
    } else {
        // Only the last row of each slice stays, for the next one to filter against.
        QVERIFY2(paged.residentShare() >= 0 && paged.residentShare() < 0.1,
                 QByteArray::number(paged.residentShare()).constData());
    }
}

QTEST_GUILESS_MAIN(TestPngEncoder)
#include "tst_pngencoder.moc"
