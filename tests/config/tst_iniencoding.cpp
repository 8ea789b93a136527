/*
 * Tests IniEncoding, which turns INI text holding bytes that are not valid UTF-8 into a readable
 * form for QSettings and later puts those bytes back into text QSettings wrote from that form.
 * dependentEntries checks which keys are reported as depending on such bytes. It also checks that
 * a chosen unaffected key does not depend on them and that an IniCopy of readable() gives that key
 * the expected value. restoredText runs the whole round trip: build the encoding, load readable()
 * into an IniCopy, set or remove one key, sync, then hand the written text to restored().
 * restored() either returns the text with the original bytes back, or sets a reason, in which case
 * the row expects empty text.
 */
#include "config/inicopy.h"
#include "config/iniencoding.h"

#include <QTest>

class TestIniEncoding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dependentEntries_data();
    void dependentEntries();
    void restoredText_data();
    void restoredText();
};

// Bytes that QSettings drops, in comments or after a dropped escape, make no key dependent. Bytes
// in a value, a quoted or typed value, a key or a section name leave out that one entry.
void TestIniEncoding::dependentEntries_data()
{
    QTest::addColumn<QByteArray>("content");
    // The keys left out, as messages show them.
    QTest::addColumn<QStringList>("dependent");
    // A key that reads as QSettings reads it, and its value.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");

    // Valid UTF-8 decodes as usual and leaves nothing out.
    QTest::newRow("UTF-8") << QByteArray("[A]\nk=caf\xc3\xa9\n") << QStringList() << "A/k"
                           << QVariant(QStringLiteral("caf\u00e9"));
    QTest::newRow("in a comment") << QByteArray("; f\xfcr\n[A]\nk=1\n") << QStringList() << "A/k"
                                  << QVariant("1");
    QTest::newRow("in a dropped escape")
        << QByteArray("[A]\nk=x\\\xfc\n") << QStringList() << "A/k" << QVariant("x");
    QTest::newRow("a value") << QByteArray("[A]\nk=1\n[B]\nname=caf\xe9\n") << QStringList({ "B/name" })
                             << "A/k" << QVariant("1");
    // Only the entry holding the bytes is left out; a key of the same name in another group still
    // reads.
    QTest::newRow("a value beside the same key elsewhere")
        << QByteArray("[A]\nname=ok\n[B]\nname=caf\xe9\n") << QStringList({ "B/name" }) << "A/name"
        << QVariant("ok");
    QTest::newRow("a quoted value") << QByteArray("[B]\nv=\"a;\xe9\"\nw=2\n") << QStringList({ "B/v" })
                                    << "B/w" << QVariant("2");
    QTest::newRow("a typed value") << QByteArray("[B]\nv=@ByteArray(\xe9)\nw=2\n") << QStringList({ "B/v" })
                                   << "B/w" << QVariant("2");
    // In a key or section name the bad byte shows as U+FFFD in the listed name, while the same
    // name spelled validly in that group reads normally.
    QTest::newRow("a key") << QByteArray("[B]\nn\xe4me=x\nname=y\n") << QStringList({ "B/n\ufffdme" })
                           << "B/name" << QVariant("y");
    QTest::newRow("a section") << QByteArray("[B\xe4]\nk=1\n[B]\nk=2\n") << QStringList({ "B\ufffd/k" })
                               << "B/k" << QVariant("2");
    // The lowest and highest non-ASCII byte values each mark the key as dependent.
    QTest::newRow("a key with byte 0x80")
        << QByteArray("[B]\nk\x80=1\nk=2\n") << QStringList({ "B/k\ufffd" }) << "B/k" << QVariant("2");
    QTest::newRow("a key with byte 0xff")
        << QByteArray("[B]\nk\xff=1\nk=2\n") << QStringList({ "B/k\ufffd" }) << "B/k" << QVariant("2");
    // Valid characters just outside the U+F780 to U+F7FF range stay ordinary key text and make
    // nothing dependent.
    QTest::newRow("a key of U+F77F") << QByteArray("[B]\nk\xef\x9d\xbf=1\nv=\xe9\n") << QStringList({ "B/v" })
                                     << "B/k\uf77f" << QVariant("1");
    QTest::newRow("a key of U+F800") << QByteArray("[B]\nk\xef\xa0\x80=1\nv=\xe9\n") << QStringList({ "B/v" })
                                     << "B/k\uf800" << QVariant("1");
    // Its own text could stand for such a byte: read right, with letters in the bytes' place.
    QTest::newRow("text like a placeholder")
        << QByteArray("[A]\nk=\xef\x9f\xa9\n[B]\nv=\xe9\n") << QStringList({ "B/v" }) << "A/k"
        << QVariant(QStringLiteral("\uf7e9"));
}

// Every key listed by dependentKeys must also answer true to dependsOnInvalidBytes, and shown()
// turns each into the form the row lists.
void TestIniEncoding::dependentEntries()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, dependent);
    QFETCH(QString, key);
    QFETCH(QVariant, value);

    const IniEncoding encoding(content);
    QStringList shown;
    for (const QString &each : encoding.dependentKeys()) {
        QVERIFY(encoding.dependsOnInvalidBytes(each));
        shown.append(IniEncoding::shown(each));
    }
    QCOMPARE(shown, dependent);
    QVERIFY(!encoding.dependsOnInvalidBytes(key));
    // IniCopy parses readable() as the store would, so the row's key is read exactly as a settings
    // object reads it.
    IniCopy copy(encoding.readable());
    QVERIFY(copy.isValid());
    QCOMPARE(copy.settings().value(key), value);
}

// Each row changes one key in a copy of the readable text. Restoring succeeds unless the change
// touches a dependent entry, or unless text in the placeholder range makes bytes and characters
// indistinguishable.
void TestIniEncoding::restoredText_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    // Set at key; an invalid value removes it.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("expected");
    // Why nothing is written; empty when the expected text is.
    QTest::addColumn<QString>("reason");

    // The reason given when writing would change an entry that depends on bytes that are not
    // UTF-8.
    const QString altered = QStringLiteral("it would change keys or values that are not valid UTF-8 text");
    const QVariant one("1");
    // Expected texts are as QSettings rewrites them: groups in order, with an empty line between
    // groups.
    QTest::newRow("UTF-8, as QSettings writes it")
        << QByteArray("[B]\nname=caf\xc3\xa9\n") << "A/k" << one
        << QByteArray("[A]\nk=1\n\n[B]\nname=caf\xc3\xa9\n") << QString();
    // The comment is not in the expected text, since QSettings drops comments on rewrite.
    QTest::newRow("bytes in a comment, as QSettings writes it")
        << QByteArray("; f\xfcr\n[B]\nk=2\n") << "A/k" << one << QByteArray("[A]\nk=1\n\n[B]\nk=2\n")
        << QString();
    // A value of an untouched group gets its original bytes back in place.
    QTest::newRow("a value of another group") << QByteArray("[B]\nname=caf\xe9\n") << "A/k" << one
                                              << QByteArray("[A]\nk=1\n\n[B]\nname=caf\xe9\n") << QString();
    QTest::newRow("a value in a list") << QByteArray("[B]\nlist=a\xe9, b\n") << "A/k" << one
                                       << QByteArray("[A]\nk=1\n\n[B]\nlist=a\xe9, b\n") << QString();
    QTest::newRow("a key") << QByteArray("[B]\nn\xe4me=x\n") << "A/k" << one
                           << QByteArray("[A]\nk=1\n\n[B]\nn\xe4me=x\n") << QString();
    QTest::newRow("a section") << QByteArray("[B\xe4]\nk=x\n") << "A/k" << one
                               << QByteArray("[A]\nk=1\n\n[B\xe4]\nk=x\n") << QString();
    // Adding another key to the group that holds the bytes is still allowed.
    QTest::newRow("another key of its group set") << QByteArray("[B]\nname=caf\xe9\n") << "B/other" << one
                                                  << QByteArray("[B]\nname=caf\xe9\nother=1\n") << QString();
    // Setting or removing the dependent key itself refuses the write.
    QTest::newRow("the value set") << QByteArray("[B]\nname=caf\xe9\n") << "B/name" << one << QByteArray()
                                   << altered;
    QTest::newRow("the value removed")
        << QByteArray("[B]\nname=caf\xe9\n") << "B/name" << QVariant() << QByteArray() << altered;
    // A new value made of placeholder characters could be read back as restored bytes, so the
    // write is refused.
    QTest::newRow("a new value holding a placeholder")
        << QByteArray("[B]\nname=caf\xe9\n") << "A/k" << QVariant(QStringLiteral("\uf7e9\uf780\uf780"))
        << QByteArray() << altered;
    // The source already holds a character from the range, so restoring cannot tell which
    // characters were bytes.
    QTest::newRow("text like a placeholder")
        << QByteArray("[A]\nk=\xef\x9f\xa9\n[B]\nv=\xe9\n") << "C/k" << one << QByteArray()
        << "it holds text that cannot be told from bytes that are not UTF-8";
    // The characters that stand for such bytes run from U+F780 to U+F7FF, in a value in UTF-8, in a
    // key as QSettings escapes it.
    const struct
    {
        const char *name;
        QByteArray utf8;
        QByteArray escaped;
        // True when the character lies inside the range and so blocks any restore.
        bool placeholder;
    } edges[] = { { "U+F77F", "\xef\x9d\xbf", "%UF77F", false },
                  { "U+F780", "\xef\x9e\x80", "%UF780", true },
                  { "U+F7FF", "\xef\x9f\xbf", "%UF7FF", true },
                  { "U+F800", "\xef\xa0\x80", "%UF800", false } };
    // Each edge is tried in a value as raw UTF-8 and in a key as its %U escape; the two outside
    // characters restore, the two range ends refuse.
    for (const auto &edge : edges) {
        for (const bool inKey : { false, true }) {
            // For the U+F77F key row, own is "[A]\nk%UF77F=1\n", and the expected text is own, an
            // empty line, the untouched [B] and the new [C].
            const QByteArray own = inKey ? "[A]\nk" + edge.escaped + "=1\n" : "[A]\nk=" + edge.utf8 + "\n";
            QTest::addRow("%s in a %s", edge.name, inKey ? "key" : "value")
                << own + "[B]\nv=\xe9\n"
                << "C/k" << one << (edge.placeholder ? QByteArray() : own + "\n[B]\nv=\xe9\n\n[C]\nk=1\n")
                << (edge.placeholder
                        ? QStringLiteral("it holds text that cannot be told from bytes that are not UTF-8")
                        : QString());
        }
    }
    // A key whose escape already names a placeholder character blocks restoring as well.
    QTest::newRow("a key escaped like a placeholder")
        << QByteArray("[A]\nk%UF7E9=1\n[B]\nv=\xe9\n") << "C/k" << one << QByteArray()
        << "it holds text that cannot be told from bytes that are not UTF-8";
}

// A text that QSettings rewrote from the readable form gets back every byte that is not UTF-8, or
// is not written at all.
void TestIniEncoding::restoredText()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, expected);
    QFETCH(QString, reason);

    const IniEncoding encoding(content);
    IniCopy draft(encoding.readable());
    QVERIFY(draft.isValid());
    if (value.isValid())
        draft.settings().setValue(key, value);
    else
        draft.settings().remove(key);
    // sync writes the file, so content() holds the text QSettings produced.
    draft.settings().sync();
    const std::optional<QByteArray> written = draft.content();
    QVERIFY(written);
    QString why;
    // restored() checks the written text against the original encoding and fills why when it gives
    // no text.
    const std::optional<QByteArray> text = encoding.restored(*written, why);
    QCOMPARE(why, reason);
    QCOMPARE(text.value_or(QByteArray()), expected);
    // After a successful restore, the result must hold as many dependent keys as the original did.
    if (reason.isEmpty())
        QCOMPARE(IniEncoding(*text).dependentKeys().size(), encoding.dependentKeys().size());
}

QTEST_GUILESS_MAIN(TestIniEncoding)
#include "tst_iniencoding.moc"
