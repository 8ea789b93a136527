/*
 * Checks that ToolIdentity::apply sets the application name it is given on QCoreApplication,
 * together with a fixed version and organization name, and an organization domain that holds a dot
 * but does not start with one.
 */
#include "framework/core/toolidentity.h"

#include <QCoreApplication>
#include <QTest>

class TestToolIdentity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void apply();
};

void TestToolIdentity::apply()
{
    ToolIdentity::apply(QStringLiteral("vxDeskhand"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("vxDeskhand"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("11.17.2"));
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Quillmoor"));
    // The maker's domain, whatever it is.
    const QString domain = QCoreApplication::organizationDomain();
    QVERIFY2(domain.contains(QLatin1Char('.')) && !domain.startsWith(QLatin1Char('.')), qPrintable(domain));
}

QTEST_GUILESS_MAIN(TestToolIdentity)
#include "tst_toolidentity.moc"
