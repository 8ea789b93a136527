/*
 * Checks the KesMessage value type: what each constructor and each numbered constant puts in its
 * three integers, the three entries of KES_MESSAGE_LIST, and a copy through a QVariant built from
 * the type found by name. integers reduces a message to its three integers in order, and isBlank
 * checks that the text, value and flag fields are left empty, zero and false.
 */
#include "framework/system/kesmessage.h"

#include <QTest>
#include <QVariant>

namespace {

// Listed in the order first, second, third, so rows can be compared with one QCOMPARE.
QList<int> integers(const KesMessage &message) { return { message.first, message.second, message.third }; }

// True only when both texts are empty, value is 0 and flag is false.
bool isBlank(const KesMessage &message)
{
    return message.firstText.isEmpty() && message.secondText.isEmpty() && message.value == 0 && !message.flag;
}

} // namespace

class TestKesMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void construction_data();
    void construction();
    void list();
    void throughVariantByName();
};

void TestKesMessage::construction_data()
{
    QTest::addColumn<KesMessage>("message");
    QTest::addColumn<QList<int>>("expected");

    // The default gives -1, 0, 20; a single argument replaces only the first, so KesMessage(7)
    // gives 7, 0, 20.
    QTest::newRow("default") << KesMessage() << QList<int> { -1, 0, 20 };
    QTest::newRow("first given") << KesMessage(7) << QList<int> { 7, 0, 20 };
    QTest::newRow("all given") << KesMessage(1, 2, 3) << QList<int> { 1, 2, 3 };
    QTest::newRow("constant 01") << KES_MESSAGE_01 << QList<int> { 0, 0, 0 };
    QTest::newRow("constant 02") << KES_MESSAGE_02 << QList<int> { 0, 1, 0 };
    QTest::newRow("constant 03") << KES_MESSAGE_03 << QList<int> { 0, 2, 0 };
    QTest::newRow("constant 04") << KES_MESSAGE_04 << QList<int> { 0, 5, 0 };
    QTest::newRow("constant 05") << KES_MESSAGE_05 << QList<int> { 0, 6, 10 };
    QTest::newRow("constant 06") << KES_MESSAGE_06 << QList<int> { 0, 8, 10 };
    QTest::newRow("constant 07") << KES_MESSAGE_07 << QList<int> { 0, 9, 10 };
    QTest::newRow("constant 08") << KES_MESSAGE_08 << QList<int> { 1, 1, 10 };
    QTest::newRow("constant 09") << KES_MESSAGE_09 << QList<int> { 2, 1, 0 };
    QTest::newRow("constant 10") << KES_MESSAGE_10 << QList<int> { 2, 14, 0 };
    QTest::newRow("constant 11") << KES_MESSAGE_11 << QList<int> { 5, 0, -1 };
    QTest::newRow("constant 12") << KES_MESSAGE_12 << QList<int> { 5, 1, -1 };
    QTest::newRow("constant 13") << KES_MESSAGE_13 << QList<int> { 5, 2, -1 };
    QTest::newRow("constant 14") << KES_MESSAGE_14 << QList<int> { 6, 1, 20 };
    QTest::newRow("constant 15") << KES_MESSAGE_15 << QList<int> { 6, 2, 20 };
    QTest::newRow("constant 16") << KES_MESSAGE_16 << QList<int> { 6, 3, 20 };
    QTest::newRow("constant 17") << KES_MESSAGE_17 << QList<int> { 6, 4, 20 };
    QTest::newRow("constant 18") << KES_MESSAGE_18 << QList<int> { 6, 5, 20 };
    QTest::newRow("constant 19") << KES_MESSAGE_19 << QList<int> { 6, 6, 20 };
    QTest::newRow("constant 20") << KES_MESSAGE_20 << QList<int> { 6, 8, 0 };
    QTest::newRow("constant 21") << KES_MESSAGE_21 << QList<int> { 8, 1, 0 };
    QTest::newRow("constant 22") << KES_MESSAGE_22 << QList<int> { 8, 2, 0 };
}

void TestKesMessage::construction()
{
    QFETCH(KesMessage, message);
    QFETCH(QList<int>, expected);
    QCOMPARE(integers(message), expected);
    // Every row, the constants included, leaves the text, value and flag fields blank.
    QVERIFY(isBlank(message));
}

void TestKesMessage::list()
{
    QCOMPARE(KES_MESSAGE_LIST.size(), 3);
    // The three entries match constants 05, 08 and 20 of construction_data: 0, 6, 10; 1, 1, 10;
    // and 6, 8, 0.
    const QList<QList<int>> expected { { 0, 6, 10 }, { 1, 1, 10 }, { 6, 8, 0 } };
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(integers(KES_MESSAGE_LIST.at(i)), expected.at(i));
        QVERIFY(isBlank(KES_MESSAGE_LIST.at(i)));
    }
}

void TestKesMessage::throughVariantByName()
{
    const QMetaType type = QMetaType::fromName("KesMessage");
    // The type must be known by its name alone, and a non-null metaObject shows it carries
    // meta-object information.
    QVERIFY(type.isValid());
    QVERIFY(type.metaObject());

    KesMessage message(4, 5, 6);
    message.firstText = QStringLiteral("one");
    message.secondText = QStringLiteral("two");
    // 1 << 40 does not fit in 32 bits, so the copy must keep value as a 64-bit number.
    message.value = Q_INT64_C(1) << 40;
    message.flag = true;
    // The variant is built from the type and a pointer to message, and value<KesMessage>() then
    // copies it back out for comparison field by field.
    QVariant variant(type, &message);
    const KesMessage copy = variant.value<KesMessage>();
    QCOMPARE(integers(copy), integers(message));
    QCOMPARE(copy.firstText, message.firstText);
    QCOMPARE(copy.secondText, message.secondText);
    QCOMPARE(copy.value, message.value);
    QCOMPARE(copy.flag, true);
}

QTEST_GUILESS_MAIN(TestKesMessage)
#include "tst_kesmessage.moc"
