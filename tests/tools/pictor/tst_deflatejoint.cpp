/*
 * Checks DeflateJoint::open on raw streams from two compressors, zlib with fixed codes and
 * libdeflate. Each opened stream has a second raw stream appended, and zlib must inflate the pair
 * as a single stream. Fixed-code streams of 5 to 12 literals cover every bit position at which the
 * final block can end. Text and random bytes bring dynamic blocks, stored blocks and streams of
 * several blocks. A second test feeds cut, foreign and empty input and expects open to refuse it.
 */
#include "tools/pictor/deflatejoint.h"

#include <libdeflate.h>
#include <zlib.h>

#include <QRandomGenerator>
#include <QTest>

namespace {

// A stream of one fixed-code block of distinct literals: three header bits, eight bits for each
// literal below 144, nine for each above, seven for the end. The wide literals set where the last
// byte ends.
QByteArray fixedCodeLiterals(int wideLiterals)
{
    QByteArray data;
    for (int i = 0; i < 5; ++i)
        data.append(char('a' + i));
    for (int i = 0; i < wideLiterals; ++i)
        data.append(char(200 + i));
    return data;
}

QByteArray zlibFixed(const QByteArray &data)
{
    z_stream stream = {};
    // Window bits of -15 ask for a raw stream with no zlib header or checksum. Z_FIXED forces
    // fixed Huffman codes, so the bit count in fixedCodeLiterals holds.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_FIXED) != Z_OK)
        return QByteArray();
    // deflateBound leaves room for the whole output, so a single Z_FINISH call must reach the
    // stream end; any other result gives an empty array.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    out.resize(done ? qsizetype(stream.total_out) : 0);
    deflateEnd(&stream);
    return out;
}

QByteArray libdeflated(const QByteArray &data)
{
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(6);
    QByteArray out(int(libdeflate_deflate_compress_bound(compressor, size_t(data.size()))),
                   Qt::Uninitialized);
    // The compressor returns 0 when the output does not fit, which would leave an empty array; the
    // bound above keeps that from happening.
    out.resize(qsizetype(libdeflate_deflate_compress(compressor, data.constData(), size_t(data.size()),
                                                     out.data(), size_t(out.size()))));
    libdeflate_free_compressor(compressor);
    return out;
}

// Lines of words with numbers: long enough for the compressor to end blocks and start new ones.
QByteArray text(int lines)
{
    QByteArray data;
    // The fixed seed makes calls with the same count return the same bytes; the data rows rely on
    // this when they build the expected text and its stream in separate calls.
    QRandomGenerator random(7);
    static const char *const words[] = { "grab ", "screen ", "row ", "filter ", "pixel ", "window " };
    for (int i = 0; i < lines; ++i) {
        for (int w = 0; w < 8; ++w)
            data.append(words[random.bounded(6)]);
        data.append(QByteArray::number(random.bounded(100000))).append('\n');
    }
    return data;
}

QByteArray noise(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(11);
    for (char &byte : data)
        byte = char(random.bounded(256));
    return data;
}

// Opens the stream through the joint; empty when the joint refuses it.
QByteArray opened(const QByteArray &stream)
{
    QByteArray data = stream;
    // The zero bytes let the joint write up to padding bytes past the stream. size goes in as the
    // stream's length and comes back as the opened length.
    data.append(QByteArray(DeflateJoint::padding, '\0'));
    size_t size = size_t(stream.size());
    DeflateJoint joint;
    if (!joint.open(reinterpret_cast<unsigned char *>(data.data()), size))
        return QByteArray();
    data.resize(qsizetype(size));
    return data;
}

// Inflates a raw stream that must end where the bytes end.
QByteArray inflated(const QByteArray &stream, bool *complete)
{
    z_stream inflater = {};
    *complete = false;
    if (inflateInit2(&inflater, -15) != Z_OK)
        return QByteArray();
    QByteArray out;
    char chunk[16384];
    inflater.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.constData()));
    inflater.avail_in = uInt(stream.size());
    int result = Z_OK;
    // Each round drains up to 16 KiB. The loop stops on Z_STREAM_END, on an error, or on
    // Z_BUF_ERROR when input runs out before the end block. complete is set only for the stream
    // end with no input left over.
    while (result == Z_OK) {
        inflater.next_out = reinterpret_cast<Bytef *>(chunk);
        inflater.avail_out = sizeof(chunk);
        result = inflate(&inflater, Z_NO_FLUSH);
        out.append(chunk, qsizetype(sizeof(chunk) - inflater.avail_out));
    }
    *complete = result == Z_STREAM_END && inflater.avail_in == 0;
    inflateEnd(&inflater);
    return out;
}

} // namespace

class TestDeflateJoint : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void joinsWithNextStream_data();
    void joinsWithNextStream();
    void refusesBrokenStreams_data();
    void refusesBrokenStreams();
};

void TestDeflateJoint::joinsWithNextStream_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("stream");
    // (10 + 8 * 5 + 9 * wide) bits: the wide literals set the bits used in the last byte.
    for (int used = 0; used < 8; ++used) {
        // wide = (used + 6) % 8 gives 50 + 9 * wide bits, which is used modulo 8. For used 3, wide
        // is 1, and 59 bits end 3 bits into the eighth byte.
        const QByteArray data = fixedCodeLiterals((used - 2 + 8) % 8);
        QTest::addRow("ends %d bits into its last byte", used) << data << zlibFixed(data);
    }
    QTest::newRow("nothing") << QByteArray() << libdeflated(QByteArray());
    QTest::newRow("one dynamic block") << text(40) << libdeflated(text(40));
    QTest::newRow("several blocks: the last is found past the first")
        << text(60000) << libdeflated(text(60000));
    QTest::newRow("stored blocks") << noise(200000) << libdeflated(noise(200000));
    QTest::newRow("another compressor's blocks") << text(20000) << zlibFixed(text(20000));
}

void TestDeflateJoint::joinsWithNextStream()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, stream);
    // Even empty input compresses to a non-empty stream that holds its final block, so an empty
    // stream here means a compressor failed.
    QVERIFY(!stream.isEmpty());

    const QByteArray open = opened(stream);
    QVERIFY(!open.isEmpty());
    QVERIFY(open.size() - stream.size() <= qsizetype(DeflateJoint::padding));
    const QByteArray next = text(30);
    bool complete = false;
    // A final block left in the opened part would stop inflating before the appended stream. Input
    // would then be left over, and complete would stay false.
    QCOMPARE(inflated(open + libdeflated(next), &complete), data + next);
    QVERIFY(complete);
}

void TestDeflateJoint::refusesBrokenStreams_data()
{
    QTest::addColumn<QByteArray>("stream");
    const QByteArray whole = libdeflated(text(2000));
    // Halving the stream and dropping its last byte both leave it without its end; the rows expect
    // open to refuse both.
    QTest::newRow("cut short") << whole.left(whole.size() / 2);
    QTest::newRow("last byte missing") << whole.chopped(1);
    QTest::newRow("not deflate") << QByteArray("\xff\xff\xff\xff\xff\xff\xff\xff", 8);
    QTest::newRow("empty") << QByteArray();
}

void TestDeflateJoint::refusesBrokenStreams()
{
    QFETCH(QByteArray, stream);
    QVERIFY(opened(stream).isEmpty());
}

QTEST_GUILESS_MAIN(TestDeflateJoint)
#include "tst_deflatejoint.moc"
