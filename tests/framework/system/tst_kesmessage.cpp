#include "framework/system/kesmessage.h"

#include <QTest>
#include <QVariant>

namespace {

QList<int> integers(const KesMessage &message) { return { message.first, message.second, message.third }; }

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

    QTest::newRow("default") << KesMessage() << QList<int> { -1, 0, 20 };
    QTest::newRow("first given") << KesMessage(7) << QList<int> { 7, 0, 20 };
    QTest::newRow("all given") << KesMessage(1, 2, 3) << QList<int> { 1, 2, 3 };
    QTest::newRow("constant 11") << KES_MESSAGE_11 << QList<int> { 5, 0, -1 };
    QTest::newRow("constant 22") << KES_MESSAGE_22 << QList<int> { 8, 2, 0 };
}

void TestKesMessage::construction()
{
    QFETCH(KesMessage, message);
    QFETCH(QList<int>, expected);
    QCOMPARE(integers(message), expected);
    QVERIFY(isBlank(message));
}

void TestKesMessage::list()
{
    QCOMPARE(KES_MESSAGE_LIST.size(), 3);
    const QList<QList<int>> expected { { 0, 6, 10 }, { 1, 1, 10 }, { 6, 8, 0 } };
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(integers(KES_MESSAGE_LIST.at(i)), expected.at(i));
        QVERIFY(isBlank(KES_MESSAGE_LIST.at(i)));
    }
}

void TestKesMessage::throughVariantByName()
{
    const QMetaType type = QMetaType::fromName("KesMessage");
    QVERIFY(type.isValid());
    QVERIFY(type.metaObject());

    KesMessage message(4, 5, 6);
    message.firstText = QStringLiteral("one");
    message.secondText = QStringLiteral("two");
    message.value = Q_INT64_C(1) << 40;
    message.flag = true;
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
