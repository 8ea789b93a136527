/*
 * Checks ZelHandler's meta-object interface: the exact list and order of the methods it declares
 * itself, every one a public slot, with no properties or enums of its own. It also checks that
 * qt_metacast reaches the VxSqlDatabase base, and that slots answer when called by name through
 * QMetaObject::invokeMethod against a ZelTestDb fixture.
 */
#include "config/zel/zelhandler.h"
#include "zeltestdb.h"

#include <QMetaMethod>
#include <QtTest>

class tst_ZelInterface : public QObject
{
    Q_OBJECT
private slots:
    void slotsInOrder();
    void castsToBase();
    void invokableByName();
};

void tst_ZelInterface::slotsInOrder()
{
    // signature, then the parameter names
    const QStringList expected {
        "categoryExists(QString,int) boxid,Id",
        "elementExists(QString,QString) boxid,guid",
        "mediaFileExists(QString,int) boxid,Id",
        "viewResultExists(QString,int) boxid,Id",
        "spotInstanceIdExists(QString,int) boxid,Id",
        "getCategoryCountForViewResult(QString,int) boxid,viewResultId",
        "getCategoryCountForViewResult(int) viewResultId",
        "getElementCountForViewResult(int) viewResultId",
        "getElementCountForViewResult(QString,int) boxid,viewResultId",
        "getMediaFileDirectoryByElementGUID(QString) elementGuid",
        "getMediaFileDirectoryByElementGUID(QString,QString) boxid,elementGuid",
        "getCategoryIDsForElement(QString) elementGuid",
        "getCategoryIDsForElement(QString,QString) boxid,elementGuid",
        "getViewResultsBySIIDVariantList(int) siid",
        "getViewResultsBySIIDVariantList(QString,int) boxId,siid",
        "getViewResultBySIIDVariantMap(int,QString) siid,dataSourceKey",
        "getViewResultBySIIDVariantMap(QString,int,QString) boxid,siid,dataSourceKey",
        "getViewResultByPluginNameVariantList(QString) pluginShortName",
        "getViewResultByPluginInstanceDisplayNameVariantList(QString) pluginIntanceDisplayName",
        "getViewResultsByDataSourceKeyVariantList(QString) dataSourceKey",
        "getCategoriesBySIIDVariantList(QString,int) boxid,siid",
        "getCategoriesBySIIDVariantList(QString,int,QString) boxid,siid,dataSourceKey",
        "getCategoryByExternalIDVariantMap(QString,QString,QString) boxid,externalId,dataSourceKey",
        "getElementsForViewResultVariantList(int,QStringList,QStringList,QString,int) "
        "viewResultId,externalIDs,externalGUIDs,orderBy,categoryId",
        "getElementsForViewResultVariantList(int,QStringList,QStringList,QString) "
        "viewResultId,externalIDs,externalGUIDs,orderBy",
        "getElementsForViewResultVariantList(int,QStringList,QStringList) "
        "viewResultId,externalIDs,externalGUIDs",
        "getElementsForViewResultVariantList(int,QStringList) viewResultId,externalIDs",
        "getElementsForViewResultVariantList(int) viewResultId",
        "getElementByExternalIDVariantMap(QString,QString,QString) boxid,externalId,dataSourceKey",
        "getElementsValuesForElementVariantMap(QString) elementGuid",
        "getMediaFilesByCategoryVariantList(QString,int) boxid,categoryId",
        "getMediaFilesByElementGUIDVariantList(QString,QString) boxid,elementGuid",
    };
    const QMetaObject &meta = ZelHandler::staticMetaObject;
    QStringList actual;
    // Starting at methodOffset skips inherited methods, so only ZelHandler's own are listed, each
    // overload as its own entry in declaration order.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QCOMPARE(method.access(), QMetaMethod::Public);
        // Each entry is the normalized signature, a space, then the parameter names as moc
        // recorded them.
        actual.append(
            QString::fromLatin1(method.methodSignature() + ' ' + method.parameterNames().join(',')));
    }
    QCOMPARE(actual, expected);
    // A count equal to the offset means ZelHandler adds no properties; the same check follows for
    // enums.
    QCOMPARE(meta.propertyCount(), meta.propertyOffset());
    QCOMPARE(meta.enumeratorCount(), meta.enumeratorOffset());
}

void tst_ZelInterface::castsToBase()
{
    ZelHandler handler;
    // qt_metacast by class name returns the object as that base; comparing with static_cast takes
    // any pointer adjustment between bases into account.
    void *base = handler.qt_metacast("VxSqlDatabase");
    QCOMPARE(base, static_cast<void *>(static_cast<VxSqlDatabase *>(&handler)));
    QCOMPARE(handler.qt_metacast("ZelHandler"), static_cast<void *>(&handler));
    // The pointer type is registered with the meta-type system.
    QVERIFY(QMetaType::fromType<ZelHandler *>().isValid());
}

void tst_ZelInterface::invokableByName()
{
    // The test database is set up before the handler, which is then framed by removeConnection and
    // open(), as in tst_ZelQueries::init.
    ZelTestDb db;
    ZelHandler handler;
    handler.removeConnection();
    handler.open();
    QVERIFY(db.exec({ "INSERT INTO ZelViewResults VALUES ('', 4, 'ds', 5, 'Disp', 'pcg', 'sn', '2024-01-01')",
                      "INSERT INTO ZelElements VALUES ('', 'g', 'e', 'El', '2024-01-01')",
                      "INSERT INTO ZelViewResultZelElement VALUES ('', 'g', 4)" }));
    bool exists = false;
    // invokeMethod returns false when no slot matches the name and argument types, so a renamed or
    // retyped slot fails here; "" selects the default box of the inserted rows.
    QVERIFY(QMetaObject::invokeMethod(&handler, "viewResultExists", Q_RETURN_ARG(bool, exists),
                                      Q_ARG(QString, ""), Q_ARG(int, 4)));
    QVERIFY(exists);
    QVariantList elements;
    QVERIFY(QMetaObject::invokeMethod(&handler, "getElementsForViewResultVariantList",
                                      Q_RETURN_ARG(QVariantList, elements), Q_ARG(int, 4)));
    QCOMPARE(elements.size(), 1);
    QVariantList viewResults;
    QVERIFY(QMetaObject::invokeMethod(&handler, "getViewResultByPluginInstanceDisplayNameVariantList",
                                      Q_RETURN_ARG(QVariantList, viewResults), Q_ARG(QString, "Disp")));
    QCOMPARE(viewResults.size(), 1);
    // Prefilled with 1 so an untouched value would show; the empty list proves the slot's result
    // was written back.
    QList<int> ids { 1 };
    QVERIFY(QMetaObject::invokeMethod(&handler, "getCategoryIDsForElement", Q_RETURN_ARG(QList<int>, ids),
                                      Q_ARG(QString, "g")));
    QVERIFY(ids.isEmpty());
    // Called again before the handler goes out of scope, as in the query tests' cleanup.
    handler.removeConnection();
}

QTEST_GUILESS_MAIN(tst_ZelInterface)
#include "tst_zelinterface.moc"
