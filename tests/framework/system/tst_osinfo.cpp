/*
 * Checks OsInfo's meta-object and its architecture mapping: both enumerations are found by
 * qualified name with the expected key count, the two properties are constant, read-only and of
 * the enumeration types, and architectureOf maps name strings to architecture values. A
 * MessageRecorder captures the "osinfo" messages, so each mapping row also checks that only
 * unknown names log exactly one warning.
 */
#include "framework/system/osinfo.h"
#include "tests/support/messagerecorder.h"

#include <QMetaProperty>
#include <QTest>

class TestOsInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void enumerationsRegistered_data();
    void enumerationsRegistered();
    void properties_data();
    void properties();
    void architectureOf_data();
    void architectureOf();
};

void TestOsInfo::enumerationsRegistered_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("lastKey");
    QTest::addColumn<int>("keyCount");

    // The last key must have the value keyCount - 1: OS_Windows 3 of 4 keys, Arch_aarch64 6 of 7.
    QTest::newRow("OsVariant") << QByteArray("OsInfo::OsVariant") << QByteArray("OS_Windows") << 4;
    QTest::newRow("ArchitectureVariant")
        << QByteArray("OsInfo::ArchitectureVariant") << QByteArray("Arch_aarch64") << 7;
}

void TestOsInfo::enumerationsRegistered()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, lastKey);
    QFETCH(int, keyCount);

    QVERIFY(QMetaType::fromName(name).isValid());
    const QMetaObject &meta = OsInfo::staticMetaObject;
    // mid after "::" leaves the bare enum name, "OsInfo::OsVariant" giving "OsVariant"; a name not
    // found gives index -1, whose enumerator fails isValid.
    const QMetaEnum enumeration = meta.enumerator(meta.indexOfEnumerator(name.mid(name.indexOf("::") + 2)));
    QVERIFY(enumeration.isValid());
    QCOMPARE(enumeration.keyCount(), keyCount);
    QCOMPARE(enumeration.keyToValue(lastKey), keyCount - 1);
}

void TestOsInfo::properties_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QByteArray>("typeName");
    QTest::addColumn<int>("value");

#if defined(Q_PROCESSOR_X86_64)
    // A 64-bit x86 program runs on a 64-bit x86 system.
    const int running = OsInfo::Arch_x86_64;
#else
    // -1 marks a build whose architecture value is not known here; properties skips that row.
    const int running = -1;
#endif
    QTest::newRow("operatingsystem") << QByteArray("operatingsystem") << QByteArray("OsInfo::OsVariant")
                                     << int(OsInfo::OS_GNULinux);
    QTest::newRow("architecture") << QByteArray("architecture") << QByteArray("OsInfo::ArchitectureVariant")
                                  << running;
}

void TestOsInfo::properties()
{
    QFETCH(QByteArray, property);
    QFETCH(QByteArray, typeName);
    QFETCH(int, value);
    // Only the architecture row can be skipped; the operating system row always expects
    // OS_GNULinux.
    if (value < 0)
        QSKIP("The architecture this program runs on is known for 64-bit x86 builds only.");

    OsInfo info;
    const QMetaProperty meta = info.metaObject()->property(info.metaObject()->indexOfProperty(property));
    QVERIFY(meta.isValid());
    // Both properties must be constant and have no setter.
    QVERIFY(meta.isConstant());
    QVERIFY(!meta.isWritable());
    QCOMPARE(QByteArray(meta.metaType().name()), typeName);
    // The value is read through the meta property, not through an accessor, and compared as an
    // int.
    QCOMPARE(meta.read(&info).toInt(), value);
}

void TestOsInfo::architectureOf_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("value");

    // "Any" and "any" both map to Arch_Any, yet "X86_64" is unknown; i386, i486 and i586 all map
    // to Arch_i686, and an empty or non-ASCII name is unknown.
    QTest::newRow("Any") << "Any" << int(OsInfo::Arch_Any);
    QTest::newRow("any") << "any" << int(OsInfo::Arch_Any);
    QTest::newRow("x86_64") << "x86_64" << int(OsInfo::Arch_x86_64);
    QTest::newRow("i686") << "i686" << int(OsInfo::Arch_i686);
    QTest::newRow("i386") << "i386" << int(OsInfo::Arch_i686);
    QTest::newRow("i486") << "i486" << int(OsInfo::Arch_i686);
    QTest::newRow("i586") << "i586" << int(OsInfo::Arch_i686);
    QTest::newRow("other case") << "X86_64" << int(OsInfo::Arch_Unknown);
    QTest::newRow("ARM name") << "arm64" << int(OsInfo::Arch_Unknown);
    QTest::newRow("non-ASCII name") << QString::fromUtf8("x86_64\u00e9") << int(OsInfo::Arch_Unknown);
    QTest::newRow("empty") << "" << int(OsInfo::Arch_Unknown);
}

void TestOsInfo::architectureOf()
{
    QFETCH(QString, name);
    QFETCH(int, value);

    // The recorder captures the messages logged during the call below.
    MessageRecorder recorder;
    QCOMPARE(int(OsInfo().architectureOf(name)), value);
    const QStringList warnings {
        QStringLiteral("warning: No mapping found for architecture '%1'").arg(name)
    };
    // An unknown name must log exactly one "osinfo" warning quoting the name, "arm64" for
    // instance; a mapped name must log nothing.
    QCOMPARE(recorder.lines("osinfo"), value == OsInfo::Arch_Unknown ? warnings : QStringList());
}

QTEST_GUILESS_MAIN(TestOsInfo)
#include "tst_osinfo.moc"
