// Per-call time of the data-connector store's view-result and element slots on a
// generated zel.db: 10,000 view results, 1,000 categories, 100,000 elements with
// 5 values each and 50,000 media files, all in the default box.
#include "config/zel/zelhandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int viewResultCount = 10000;
constexpr int categoryCount = 1000;
constexpr int elementCount = 100000;
constexpr int valuesPerElement = 5;
constexpr int elementMediaFiles = 40000;
constexpr int categoryMediaFiles = 10000;
// View result 1 holds the first 100 elements (all with media files); every other
// one holds 10 of the rest.
constexpr int bigViewResultElements = 100;
constexpr int smallViewResultElements = 10;

QString guid(int element) { return QStringLiteral("guid-%1").arg(element); }

bool run(QSqlQuery &query, const char *what)
{
    if (query.exec())
        return true;
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(query.lastError().text()));
    return false;
}

bool fillViewResults(QSqlDatabase &db)
{
    QSqlQuery insert(db);
    insert.prepare("INSERT INTO ZelViewResults VALUES ('', ?, ?, ?, ?, ?, ?, '2024-01-02T03:04:05')");
    QSqlQuery link(db);
    link.prepare("INSERT INTO ZelViewResultZelCategory VALUES ('', ?, ?)");
    for (int id = 1; id <= viewResultCount; ++id) {
        insert.addBindValue(id);
        insert.addBindValue(QStringLiteral("ds%1").arg(id));
        insert.addBindValue(id);
        insert.addBindValue(QStringLiteral("display%1").arg(id));
        insert.addBindValue(QStringLiteral("pcg-%1").arg(id));
        insert.addBindValue(QStringLiteral("plug%1").arg(id));
        link.addBindValue(id % categoryCount + 1);
        link.addBindValue(id);
        if (!run(insert, "view result") || !run(link, "view result category"))
            return false;
    }
    return true;
}

bool fillCategories(QSqlDatabase &db)
{
    QSqlQuery insert(db);
    insert.prepare("INSERT INTO ZelCategories VALUES ('', ?, 0, ?, ?, '2024-01-01T00:00:00')");
    for (int id = 1; id <= categoryCount; ++id) {
        insert.addBindValue(id);
        insert.addBindValue(QStringLiteral("cat%1").arg(id));
        insert.addBindValue(QStringLiteral("Category %1").arg(id));
        if (!run(insert, "category"))
            return false;
    }
    return true;
}

int viewResultOfElement(int element)
{
    if (element < bigViewResultElements)
        return 1;
    return 2 + (element - bigViewResultElements) / smallViewResultElements % (viewResultCount - 1);
}

bool fillElements(QSqlDatabase &db)
{
    QSqlQuery insert(db), value(db), link(db), category(db);
    insert.prepare("INSERT INTO ZelElements VALUES ('', ?, ?, ?, '2024-01-01T00:00:00')");
    value.prepare("INSERT INTO ZelElementValues VALUES ('', ?, ?, ?, ?)");
    link.prepare("INSERT INTO ZelViewResultZelElement VALUES ('', ?, ?)");
    category.prepare("INSERT INTO ZelElementZelCategory VALUES ('', ?, ?)");
    for (int e = 0; e < elementCount; ++e) {
        insert.addBindValue(guid(e));
        insert.addBindValue(QStringLiteral("ext%1").arg(e));
        insert.addBindValue(QStringLiteral("Element %1").arg(e));
        link.addBindValue(guid(e));
        link.addBindValue(viewResultOfElement(e));
        category.addBindValue(e % categoryCount + 1);
        category.addBindValue(guid(e));
        if (!run(insert, "element") || !run(link, "element link") || !run(category, "element category"))
            return false;
        for (int v = 0; v < valuesPerElement; ++v) {
            value.addBindValue(e * valuesPerElement + v);
            value.addBindValue(QStringLiteral("name%1").arg(v));
            value.addBindValue(QStringLiteral("value %1 of %2").arg(v).arg(e));
            value.addBindValue(guid(e));
            if (!run(value, "element value"))
                return false;
        }
    }
    return true;
}

bool fillMediaFiles(QSqlDatabase &db)
{
    QSqlQuery insert(db);
    insert.prepare("INSERT INTO ZelMediaFiles VALUES ('', ?, ?, 'png', 123456, 4096, 'http://host/file', "
                   "'media\\zel', ?, ?, '2024-01-01T00:00:00', 1)");
    for (int id = 0; id < elementMediaFiles + categoryMediaFiles; ++id) {
        const bool ofElement = id < elementMediaFiles;
        insert.addBindValue(id);
        insert.addBindValue(QStringLiteral("file%1").arg(id));
        insert.addBindValue(ofElement ? QVariant() : QVariant(id % categoryCount + 1));
        insert.addBindValue(ofElement ? QVariant(guid(id)) : QVariant());
        if (!run(insert, "media file"))
            return false;
    }
    return true;
}

// Creates the schema through the store itself, then fills it on a connection of its own.
bool generate(const QString &path)
{
    ZelHandler handler;
    handler.open();
    if (!handler.isOpen())
        return false;
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench-generator");
    db.setDatabaseName(path);
    bool ok = db.open() && db.transaction() && fillViewResults(db) && fillCategories(db) && fillElements(db)
        && fillMediaFiles(db) && db.commit();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("bench-generator");
    return ok;
}

ZelHandler *store = nullptr;

template<typename Call> void measure(benchmark::State &state, Call call, int expectedSize)
{
    int size = call(*store);
    if (size != expectedSize) {
        state.SkipWithError(qPrintable(QStringLiteral("unexpected result size %1").arg(size)));
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(call(*store));
}

#define ZEL_BENCH(name, expected, expr)                                                                      \
    void name(benchmark::State &state)                                                                       \
    {                                                                                                        \
        measure(                                                                                             \
            state, [](ZelHandler &h) { return int(expr); }, expected);                                       \
    }                                                                                                        \
    BENCHMARK(name)->Unit(benchmark::kMicrosecond)

// View-result slots, each returning one view result with its category and that category's files.
ZEL_BENCH(ViewResultsBySIID, 1, (h.getViewResultsBySIIDVariantList(4711)).size());
ZEL_BENCH(ViewResultBySIIDMap, 11, (h.getViewResultBySIIDVariantMap(4711, "ds4711")).size());
ZEL_BENCH(ViewResultByPluginName, 1, (h.getViewResultByPluginNameVariantList("plug4711")).size());
ZEL_BENCH(ViewResultByDisplayName, 1,
          (h.getViewResultByPluginInstanceDisplayNameVariantList("display4711")).size());
ZEL_BENCH(ViewResultsByDataSourceKey, 1, (h.getViewResultsByDataSourceKeyVariantList("ds4711")).size());
ZEL_BENCH(ViewResultExists, 1, h.viewResultExists("", 4711));
ZEL_BENCH(CategoriesBySIID, 1, (h.getCategoriesBySIIDVariantList("", 4711)).size());
ZEL_BENCH(CategoryCountForViewResult, 1, h.getCategoryCountForViewResult(4711));

// Element slots.
ZEL_BENCH(ElementsForViewResult10, 10, (h.getElementsForViewResultVariantList(4711)).size());
ZEL_BENCH(ElementsForViewResult100, 100, (h.getElementsForViewResultVariantList(1)).size());
ZEL_BENCH(ElementsForViewResult100Ordered, 100,
          (h.getElementsForViewResultVariantList(1, {}, {}, "Name DESC")).size());
ZEL_BENCH(ElementsForViewResultByGuid, 1,
          (h.getElementsForViewResultVariantList(1, {}, { guid(42) }, QString(), 0)).size());
ZEL_BENCH(ElementByExternalID, 7, (h.getElementByExternalIDVariantMap("", "ext42", "ds1")).size());
ZEL_BENCH(CategoryByExternalID, 7, (h.getCategoryByExternalIDVariantMap("", "cat43", "ds42")).size());
ZEL_BENCH(ElementValuesForElement, 5, (h.getElementsValuesForElementVariantMap(guid(4242))).size());
ZEL_BENCH(MediaFilesByElement, 1, (h.getMediaFilesByElementGUIDVariantList("", guid(4242))).size());
ZEL_BENCH(MediaFilesByCategory, 10, (h.getMediaFilesByCategoryVariantList("", 17)).size());
ZEL_BENCH(ElementExists, 1, h.elementExists("", guid(4242)));
ZEL_BENCH(ElementCountForViewResult, 10, h.getElementCountForViewResult(4711));
ZEL_BENCH(CategoryIDsForElement, 1, (h.getCategoryIDsForElement(guid(4242))).size());
ZEL_BENCH(MediaFileDirectory, 9, (h.getMediaFileDirectoryByElementGUID(guid(4242))).size());

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The per-row debug lines would dominate the figures.
    QLoggingCategory::setFilterRules("zelhandler.debug=false\nsqliteDb.debug=false\nsqliteDb.info=false");
    QTemporaryDir root;
    QDir(root.path()).mkpath("db");
    qputenv("VX_DATA_ROOT", root.path().toUtf8());
    if (!generate(root.filePath("db/zel.db")))
        return 1;
    ZelHandler handler;
    handler.open();
    store = &handler;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    store = nullptr;
    handler.removeConnection();
    return 0;
}
