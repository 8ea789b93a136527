// Per-call time of every data-connector slot on a generated zel.db (10,000 view
// results, 1,000 categories, 100,000 elements with 5 values each and 50,000
// media files, all in the default box), beside two floors: the same statements
// run through SQLite's C API on the same file, each prepared once and reset when
// the call ends, reading every column the slot reads, on connections in the
// threading mode and with the cache of the store's. The lean floor copies what
// it reads; the map floor builds of the same rows the store's result type
// (QVariantMaps in QVariantLists), so that the gap between them is that type's
// cost.
//
// Store and floors run in alternating batches of at least 20 ms, timed by the
// processor clock of the thread that runs them; the table gives, against each
// floor, the median of the per-pair ratios, their range and the pair count.
// --scale=1,10 opens a file of each size side by side, each on a thread of its
// own, alternates the batches of both, and adds each slot's growth, pair by pair.
// --pairs=N, --batch-ms=N, --filter=REGEX and --pragma=SETTING (on every
// connection, repeatable) adjust a run, and --google-benchmark gives Google
// Benchmark's unpaired report with its options, on the first scale.
#include "config/zel/zelhandler.h"
#include "config/zel/zelsql_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// The table sizes at scale 1; --scale multiplies every one, and every slot's result keeps its size.
int viewResultCount = 10000;
// Categories are numbered 1 to categoryCount; view-result links, element links and category media
// files all map an id onto that range with id % categoryCount + 1.
int categoryCount = 1000;
int elementCount = 100000;
constexpr int valuesPerElement = 5;
// Media ids 0 to elementMediaFiles - 1 each belong to the element of the same number, so elements
// 0 to 39,999 have one file each at scale 1; the later ids spread evenly over the categories, 10
// per category at any scale.
int elementMediaFiles = 40000;
int categoryMediaFiles = 10000;

// Sets the global counts that the fill functions and viewResultOfElement read, so it must run
// before generate for each scale; the last call wins for every later fill.
void scaleRows(int scale)
{
    viewResultCount = 10000 * scale;
    categoryCount = 1000 * scale;
    elementCount = 100000 * scale;
    elementMediaFiles = 40000 * scale;
    categoryMediaFiles = 10000 * scale;
}
// View result 1 holds the first 100 elements (all with media files); every other
// one holds 10 of the rest.
constexpr int bigViewResultElements = 100;
constexpr int smallViewResultElements = 10;

// Element numbers start at 0, so guid(0) is "guid-0"; the floors bind the same text as
// std::string.
QString guid(int element) { return QStringLiteral("guid-%1").arg(element); }

// Every fill goes through here, so the first failing insert prints its label and SQL error, and
// the && chain in generate stops without committing.
bool run(QSqlQuery &query, const char *what)
{
    if (query.exec())
        return true;
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(query.lastError().text()));
    return false;
}

// Each view result is linked to one category: id 1 to category 2 and id 1000 to category 1 at
// scale 1.
bool fillViewResults(QSqlDatabase &db)
{
    QSqlQuery insert(db);
    // The leading empty text is the same empty box id that Floor::bound binds as :boxid, which
    // keeps every row in the default box the slots read.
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

// Element 0 to 99 give view result 1; after that, each run of 10 elements shares a result, so
// element 100 and 109 give 2, element 110 gives 3, and elements 47,190 to 47,199 give 4711, the
// ten elements read by the "(10)" slot.
int viewResultOfElement(int element)
{
    if (element < bigViewResultElements)
        return 1;
    return 2 + (element - bigViewResultElements) / smallViewResultElements % (viewResultCount - 1);
}

// Per element, this writes one element row, its view-result link, one category link and five
// values, so 100,000 elements give 800,000 inserts at scale 1.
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
            // The value id e * 5 + v is unique per element and value: element 2, value 3 gets 13.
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

// Element media files leave the category NULL and category media files leave the GUID NULL, so
// each file belongs to exactly one owner.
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
    // A separate named connection, so the store's own connection is not used for the bulk inserts;
    // the whole fill is one transaction, committed once at the end.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench-generator");
    db.setDatabaseName(path);
    bool ok = db.open() && db.transaction() && fillViewResults(db) && fillCategories(db) && fillElements(db)
        && fillMediaFiles(db) && db.commit();
    db.close();
    // The handle is dropped before removeDatabase so that the named connection is no longer in use
    // when Qt removes it.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("bench-generator");
    return ok;
}

// The floors: the store's statements on a plain SQLite handle, each prepared once and reset when
// the call ends, reading every column the store reads. The lean floor copies each text it reads;
// the map floor makes of every row what the store's answers are made of, a QVariantMap keyed by
// the column's name with its values as QVariant, in a QVariantList, so that the gap between the
// two floors is what that result type costs by itself.
class Floor
{
public:
    // Lean reads each column and copies its text; Maps builds a QVariantMap per row into m_rows.
    enum Kind { Lean, Maps };

    // The statements one slot's call uses, in the order it uses them, prepared during its first
    // call; later calls take them in turn, with no text built and nothing looked up.
    struct Script
    {
        // Order of use within one call, repeats included: a slot that reads media files for three
        // categories lists that statement three times.
        std::vector<sqlite3_stmt *> sequence;
        // Used earlier in the same call: reset before it is bound again.
        std::vector<bool> again;
        // Each statement of the call once, in order of first use, so that endCall resets every one
        // exactly once.
        std::vector<sqlite3_stmt *> distinct;
        bool recorded = false;
    };

    // With the settings the store gives its own connections, in the threading mode of the store's:
    // a serialized connection takes its mutex at every call, one of the multi-thread mode none.
    Floor(const std::string &path, sqlite3 *store, Kind kind)
        : m_kind(kind)
    {
        // sqlite3_db_mutex returns a mutex only for a serialized connection, so a store in
        // multi-thread mode gives NOMUTEX floors.
        const int threading = sqlite3_db_mutex(store) ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX;
        sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY | threading, nullptr);
        sqlite3_exec(m_db, ZelSql::readCacheSetting, nullptr, nullptr, nullptr);
    }
    // Every prepared statement is finalized before the handle closes; SQLite refuses to close a
    // connection with unfinalized statements.
    ~Floor()
    {
        for (auto &entry : m_statements)
            sqlite3_finalize(entry.second);
        sqlite3_close(m_db);
    }
    Floor(const Floor &) = delete;
    Floor &operator=(const Floor &) = delete;

    // Looked up once, before a slot's calls are timed.
    Script &script(const std::string &slot) { return m_scripts[slot]; }

    // Replays the script from its first statement each time; the returned size is what the slot's
    // floor function counted, compared by the callers against the store's result size.
    int call(Script &script, const std::function<int(Floor &)> &slotCall)
    {
        m_script = &script;
        m_next = 0;
        const int size = slotCall(*this);
        endCall();
        return size;
    }

    // text() gives the statement's text; it is called only while the script is recorded.
    template<typename Text> sqlite3_stmt *statement(const Text &text)
    {
        // Replay ignores the text: the n-th statement of a call is the n-th one recorded, so a
        // slot's floor function must issue its statements in the same order on every call. Past
        // the recorded end, for example a fifth statement where four were recorded, it falls back
        // to lookup by text.
        if (m_script->recorded && m_next < m_script->sequence.size()) {
            const std::size_t at = m_next++;
            // A statement used earlier in this same call has been stepped, so it must be reset
            // before the new binds; the first use was already reset by the previous endCall.
            if (m_script->again[at])
                sqlite3_reset(m_script->sequence[at]);
            return m_script->sequence[at];
        }
        // The text lambda runs only on this path, so replayed calls build no SQL text.
        return prepared(text());
    }

    // Binds the default box and the given values by name.
    template<typename Text, typename... Values> sqlite3_stmt *bound(const Text &text, const Values &...values)
    {
        // Every statement gets :boxid bound to the empty default box; a name the statement lacks
        // gives index 0, which SQLite rejects with SQLITE_RANGE, and the result is not checked.
        sqlite3_stmt *stmt = statement(text);
        bindText(stmt, ":boxid", "");
        (bindOne(stmt, values), ...);
        return stmt;
    }

    // Opens or releases a savepoint around a slot's statements; outside a transaction SAVEPOINT
    // starts one, so all reads of the call share one read snapshot. Both texts are fixed, so each
    // is prepared once.
    void readScope(bool begin)
    {
        sqlite3_step(
            statement([begin] { return std::string(begin ? "SAVEPOINT zelread" : "RELEASE zelread"); }));
    }

    // Reads a row: the given columns as integers, the others as text.
    void readRow(sqlite3_stmt *stmt, std::initializer_list<int> integers)
    {
        // The Lean path passes every value to DoNotOptimize so the reads and the copies are not
        // optimized away; the Maps path keeps its rows in m_rows until endCall clears them.
        const int columns = sqlite3_column_count(stmt);
        if (m_kind == Maps) {
            m_rows.append(rowMap(stmt, columns, integers));
            return;
        }
        for (int c = 0; c < columns; ++c) {
            if (isInteger(c, integers))
                benchmark::DoNotOptimize(sqlite3_column_int64(stmt, c));
            else
                benchmark::DoNotOptimize(columnText(stmt, c));
        }
    }

    sqlite3 *handle() const { return m_db; }

    // One named parameter, either text or an integer as isText says.
    struct Bind
    {
        const char *name;
        std::string text;
        int number = 0;
        bool isText = true;
    };
    static Bind text(const char *name, std::string value) { return { name, std::move(value), 0, true }; }
    static Bind number(const char *name, int value) { return { name, {}, value, false }; }

    // sqlite3_column_text is called before sqlite3_column_bytes, so the length is that of the
    // UTF-8 text; a NULL column gives an empty string.
    static std::string columnText(sqlite3_stmt *stmt, int column)
    {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
        return bytes ? std::string(bytes, std::size_t(sqlite3_column_bytes(stmt, column))) : std::string();
    }

private:
    static bool isInteger(int column, std::initializer_list<int> integers)
    {
        return std::find(integers.begin(), integers.end(), column) != integers.end();
    }

    // Statements are cached by exact text, so two calls with the same text share one statement,
    // reset before its reuse; a statement that fails to prepare stays null and its error goes to
    // stderr.
    sqlite3_stmt *prepared(const std::string &text)
    {
        sqlite3_stmt *stmt = nullptr;
        const auto found = m_statements.find(text);
        if (found != m_statements.end()) {
            stmt = found->second;
            sqlite3_reset(stmt);
        } else if (sqlite3_prepare_v2(m_db, text.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
            m_statements.emplace(text, stmt);
        } else {
            std::fprintf(stderr, "floor: %s: %s\n", text.c_str(), sqlite3_errmsg(m_db));
        }
        // Recorded here so that endCall can build the script on the first call and reset
        // statements taken past its end.
        m_unscripted.push_back(stmt);
        return stmt;
    }

    // Ends a call as the store ends each of its statements. A statement left on a row keeps its
    // read lock, and every later statement on the file would then skip taking one, which the
    // store may not do: it would block the writers.
    void endCall()
    {
        // Only the first call of a slot records. Example: a sequence [savepoint, categories,
        // media, media, media, release] gives again [no, no, no, yes, yes, no] and distinct
        // [savepoint, categories, media, release].
        Script &script = *m_script;
        if (!script.recorded) {
            script.sequence = m_unscripted;
            for (std::size_t i = 0; i < script.sequence.size(); ++i) {
                const auto earlier = script.sequence.begin() + std::ptrdiff_t(i);
                const bool again = std::find(script.sequence.begin(), earlier, script.sequence[i]) != earlier;
                script.again.push_back(again);
                if (!again)
                    script.distinct.push_back(script.sequence[i]);
            }
            script.recorded = true;
        }
        for (sqlite3_stmt *stmt : script.distinct)
            sqlite3_reset(stmt);
        // Also resets statements taken by text in this call, which are not in distinct when they
        // ran past the script; a statement in both is reset twice, which does no harm.
        for (sqlite3_stmt *stmt : m_unscripted)
            sqlite3_reset(stmt);
        m_unscripted.clear();
        m_rows.clear();
        m_script = nullptr;
    }

    // The columns in the order of their names, so that each row's map is filled from its end on.
    const std::vector<std::pair<QString, int>> &keysOf(sqlite3_stmt *stmt, int columns)
    {
        // Cached per statement pointer, which stays valid because statements are finalized only in
        // the destructor; the pairs sort by name first, then by column.
        std::vector<std::pair<QString, int>> &keys = m_keys[stmt];
        if (keys.empty()) {
            for (int c = 0; c < columns; ++c)
                keys.emplace_back(QString::fromUtf8(sqlite3_column_name(stmt, c)), c);
            std::sort(keys.begin(), keys.end());
        }
        return keys;
    }

    QVariantMap rowMap(sqlite3_stmt *stmt, int columns, std::initializer_list<int> integers)
    {
        QVariantMap row;
        for (const auto &[key, c] : keysOf(stmt, columns)) {
            if (isInteger(c, integers)) {
                // Integer columns go in as qlonglong, the rest as QString; a NULL text column
                // gives an empty QString.
                row.insert(row.cend(), key, QVariant(qlonglong(sqlite3_column_int64(stmt, c))));
                continue;
            }
            const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
            row.insert(row.cend(), key, QVariant(QString::fromUtf8(bytes, sqlite3_column_bytes(stmt, c))));
        }
        return row;
    }

    // SQLITE_TRANSIENT makes SQLite copy the value, so binding from a temporary string is fine.
    static void bindText(sqlite3_stmt *stmt, const char *name, const std::string &value)
    {
        sqlite3_bind_text(stmt, sqlite3_bind_parameter_index(stmt, name), value.c_str(), int(value.size()),
                          SQLITE_TRANSIENT);
    }

    static void bindOne(sqlite3_stmt *stmt, const Bind &bind)
    {
        if (bind.isText)
            bindText(stmt, bind.name, bind.text);
        else
            sqlite3_bind_int(stmt, sqlite3_bind_parameter_index(stmt, bind.name), bind.number);
    }

    Kind m_kind;
    sqlite3 *m_db = nullptr;
    // Owns every statement of the floor, keyed by text; Script vectors only borrow these pointers.
    std::map<std::string, sqlite3_stmt *> m_statements;
    // One script per slot name; std::map nodes stay put, so references that prepareBatches keeps
    // in its batches stay valid when other slots add scripts.
    std::map<std::string, Script> m_scripts;
    // Set only while call runs; statement dereferences it, so statement and bound are called only
    // from inside a slot's floor function.
    Script *m_script = nullptr;
    // Index of the next recorded statement to hand out in this call.
    std::size_t m_next = 0;
    // Prepared or looked up by text in this call: while the script is recorded, or past its end.
    std::vector<sqlite3_stmt *> m_unscripted;
    std::unordered_map<sqlite3_stmt *, std::vector<std::pair<QString, int>>> m_keys;
    // The map floor's rows of this call.
    QVariantList m_rows;
};

using Bind = Floor::Bind;
// Free forms so the slot lambdas can write text(":guid", g4242) and number(":id", 17).
Bind text(const char *name, std::string value) { return Floor::text(name, std::move(value)); }
Bind number(const char *name, int value) { return Floor::number(name, value); }

std::string columnText(sqlite3_stmt *stmt, int column) { return Floor::columnText(stmt, column); }

// Appends the box condition to a statement head. Example: boxed(h, "T", ");") gives h + "T.boxid =
// :boxid);", and with no table and the default tail, h + "boxid = :boxid;".
std::string boxed(const char *head, const char *table = nullptr, const char *tail = ";")
{
    return std::string(head) + (table ? std::string(table) + "." : std::string()) + "boxid = :boxid" + tail;
}

// Steps until anything other than SQLITE_ROW, so both the end and an error stop the loop; the
// count is the result size compared with the store's.
int floorRows(Floor &f, sqlite3_stmt *stmt, std::initializer_list<int> integers)
{
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        f.readRow(stmt, integers);
        ++rows;
    }
    return rows;
}

// Returns 1 when the first step finds a row, whatever the second step returns; 0 otherwise.
int floorExists(Floor &f, const char *head, const Bind &key)
{
    sqlite3_stmt *stmt = f.bound([&] { return boxed(head); }, key);
    if (sqlite3_step(stmt) != SQLITE_ROW)
        return 0;
    sqlite3_step(stmt); // the duplicate check
    return 1;
}

// The first column of the first row is the count; no row gives 0.
int floorCount(Floor &f, const char *head, int viewResultId)
{
    sqlite3_stmt *stmt = f.bound([&] { return boxed(head); }, number(":id", viewResultId));
    return sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : 0;
}

// The size returned is that of the directory text after the separators are turned, which keeps the
// same length; it is compared with the size of the store's answer.
int floorDirectory(Floor &f, const std::string &element)
{
    sqlite3_stmt *stmt
        = f.bound([&] { return boxed(ZelSql::mediaFileDirectory, nullptr, ZelSql::mediaFileDirectoryTail); },
                  text(":guid", element));
    if (sqlite3_step(stmt) != SQLITE_ROW)
        return 0;
    std::string directory = columnText(stmt, 0);
    std::replace(directory.begin(), directory.end(), '\\', '/');
    return int(directory.size());
}

int floorMediaFilesByCategory(Floor &f, int category)
{
    return floorRows(f,
                     f.bound([&] { return boxed(ZelSql::mediaFilesByCategory); }, number(":cid", category)),
                     { 0, 3, 4, 7 });
}

int floorMediaFilesByElement(Floor &f, const std::string &element)
{
    return floorRows(f, f.bound([&] { return boxed(ZelSql::mediaFilesByElement); }, text(":guid", element)),
                     { 0, 3, 4, 7 });
}

int floorElementValues(Floor &f, const std::string &element)
{
    return floorRows(f, f.bound([&] { return boxed(ZelSql::elementValues); }, text(":guid", element)), { 0 });
}

// Categories with their media files; dataSourceKey empty: no data-source filter.
int floorCategoriesBySiid(Floor &f, int siid, const std::string &dataSourceKey)
{
    sqlite3_stmt *stmt = dataSourceKey.empty()
        ? f.bound([&] { return boxed(ZelSql::categoriesBySiid, "ZelViewResults"); }, number(":siid", siid))
        : f.bound(
            [&] {
                return boxed(ZelSql::categoriesBySiid, "ZelViewResults", ZelSql::categoriesBySiidDataSource);
            },
            number(":siid", siid), text(":dsk", dataSourceKey));
    // All category rows are read before any media query runs, so the recorded order is the
    // category statement, then one media statement per category.
    std::vector<int> ids;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        f.readRow(stmt, { 0, 4 });
        ids.push_back(sqlite3_column_int(stmt, 0));
    }
    for (int id : ids)
        floorMediaFilesByCategory(f, id);
    return int(ids.size());
}

// View results, each with the categories of its spot instance; siid < 0: the row's own.
int floorViewResults(Floor &f, const char *head, const Bind &key, int siid)
{
    f.readScope(true);
    sqlite3_stmt *stmt = f.bound([&] { return boxed(head); }, key);
    std::vector<std::pair<int, std::string>> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        f.readRow(stmt, { 0, 2 });
        rows.emplace_back(sqlite3_column_int(stmt, 2), columnText(stmt, 1));
    }
    // The nested lookups run after the view-result statement has finished stepping and inside the
    // same savepoint.
    for (const auto &[rowSiid, dataSourceKey] : rows)
        floorCategoriesBySiid(f, siid < 0 ? rowSiid : siid, dataSourceKey);
    f.readScope(false);
    return int(rows.size());
}

int floorViewResultBySiid(Floor &f, int siid, const std::string &dataSourceKey)
{
    f.readScope(true);
    sqlite3_stmt *stmt = f.bound([&] { return boxed(ZelSql::viewResultBySiid); }, number(":siid", siid),
                                 text(":dsk", dataSourceKey));
    // Without a matching row nothing else runs and the size is 0.
    int found = 0;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        f.readRow(stmt, { 0, 2 });
        found = 11; // the keys of the view-result map
        floorCategoriesBySiid(f, siid, dataSourceKey);
    }
    f.readScope(false);
    return found;
}

// The number of :guid and :eid placeholders follows the list sizes, so each combination of sizes,
// category and order gets its own text and statement. Example: two GUIDs append the head, then
// ":guid0,:guid1", then ") ".
std::string elementsText(const std::vector<std::string> &ids, const std::vector<std::string> &guids,
                         int categoryId, const char *order)
{
    std::string text = std::string(ZelSql::elementsOfViewResult)
        + "ZelViewResultZelElement.boxid = :boxid AND ZelViewResults.boxid = :boxid";
    if (categoryId > 0)
        text += std::string(ZelSql::elementsCategoryJoin)
            + "ZelViewResultZelCategory.boxid = :boxid AND ZelCategories.boxid = :boxid";
    text += boxed(ZelSql::elementsWhere, "ZelElements", "");
    const auto in = [&](const char *head, const char *prefix, std::size_t count) {
        if (count == 0)
            return;
        text += head;
        for (std::size_t i = 0; i < count; ++i)
            text += (i ? "," : "") + std::string(prefix) + std::to_string(i);
        text += ") ";
    };
    in(ZelSql::elementsGuidIn, ":guid", guids.size());
    in(ZelSql::elementsExternalIdIn, ":eid", ids.size());
    if (categoryId > 0)
        text += ZelSql::elementsCategoryId;
    if (order)
        text += order;
    return text;
}

// Defaults give all elements of the view result with no filter, no category and no order; the
// view-result id is bound as :id.
int floorElements(Floor &f, int viewResultId, const std::vector<std::string> &ids = {},
                  const std::vector<std::string> &guids = {}, int categoryId = 0, const char *order = nullptr)
{
    f.readScope(true);
    sqlite3_stmt *stmt
        = f.bound([&] { return elementsText(ids, guids, categoryId, order); }, number(":id", viewResultId));
    // List values are bound by the same names elementsText wrote; length -1 lets SQLite read up to
    // the terminating zero.
    const auto bindList = [stmt](const char *prefix, const std::vector<std::string> &values) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::string name = prefix + std::to_string(i);
            sqlite3_bind_text(stmt, sqlite3_bind_parameter_index(stmt, name.c_str()), values[i].c_str(), -1,
                              SQLITE_TRANSIENT);
        }
    };
    bindList(":guid", guids);
    bindList(":eid", ids);
    // :cid exists in the text only when categoryId > 0, the same condition elementsText used to
    // add it.
    if (categoryId > 0)
        sqlite3_bind_int(stmt, sqlite3_bind_parameter_index(stmt, ":cid"), categoryId);
    // Element GUIDs from column 0 are collected first; media files are read per element after the
    // element statement finishes, one statement reused per element.
    std::vector<std::string> elements;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        f.readRow(stmt, {});
        elements.push_back(columnText(stmt, 0));
    }
    for (const std::string &element : elements)
        floorMediaFilesByElement(f, element);
    f.readScope(false);
    return int(elements.size());
}

int floorCategoryByExternalId(Floor &f, const std::string &externalId, const std::string &dataSourceKey)
{
    f.readScope(true);
    sqlite3_stmt *stmt = f.bound([&] { return boxed(ZelSql::categoryByExternalId, "ZelViewResults"); },
                                 text(":externalId", externalId), text(":dsk", dataSourceKey));
    int keys = 0;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        f.readRow(stmt, { 0, 4 });
        const int id = sqlite3_column_int(stmt, 0);
        // Reset right after the row is read, so this statement holds no row while the media and
        // external-id queries run.
        sqlite3_reset(stmt);
        floorMediaFilesByCategory(f, id);
        floorRows(f,
                  f.bound([&] { return boxed(ZelSql::categoryElementExternalIds, "ZelCategories", ");"); },
                          text(":externalId", externalId)),
                  {});
        // A fixed 7 when the category is found, 0 otherwise; measure and prepareBatches compare it
        // to the size of the store's answer.
        keys = 7;
    }
    f.readScope(false);
    return keys;
}

int floorElementByExternalId(Floor &f, const std::string &externalId, const std::string &dataSourceKey)
{
    f.readScope(true);
    sqlite3_stmt *stmt = f.bound([&] { return boxed(ZelSql::elementByExternalId, "ZelViewResults"); },
                                 text(":externalId", externalId), text(":dsk", dataSourceKey));
    int keys = 0;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        f.readRow(stmt, {});
        const std::string element = columnText(stmt, 0);
        sqlite3_reset(stmt);
        floorElementValues(f, element);
        floorMediaFilesByElement(f, element);
        // 6, plus 1 when the category query returns any row: an element with categories gives 7,
        // one without gives 6.
        keys = 6
            + (floorRows(
                   f,
                   f.bound([&] { return boxed(ZelSql::elementCategoryExternalIds, "ZelElements", ");"); },
                           text(":externalId", externalId)),
                   {})
               > 0);
    }
    f.readScope(false);
    return keys;
}

// The store's call and the floor's call of one slot, each returning a result size; the name is
// what --filter matches and what every report shows.
struct Slot
{
    const char *name;
    std::function<int(ZelHandler &)> project;
    std::function<int(Floor &)> floor;
};

// Built once, so the floor calls bind a ready string instead of formatting the GUID on each call.
const std::string g4242 = guid(4242).toStdString();
const std::string g42 = guid(42).toStdString();

// Each floor passes the same arguments as its store call. On the generated data view result 1
// holds elements 0 to 99 and is linked to category 2, element 4242 has media file 4242, and
// category 17 has 10 media files.
std::vector<Slot> slotCalls()
{
    return {
        { "00 categoryExists", [](ZelHandler &h) { return int(h.categoryExists("", 17)); },
          [](Floor &f) { return floorExists(f, ZelSql::categoryExists, number(":id", 17)); } },
        { "01 elementExists", [](ZelHandler &h) { return int(h.elementExists("", guid(4242))); },
          [](Floor &f) { return floorExists(f, ZelSql::elementExists, text(":guid", g4242)); } },
        { "02 mediaFileExists", [](ZelHandler &h) { return int(h.mediaFileExists("", 4242)); },
          [](Floor &f) { return floorExists(f, ZelSql::mediaFileExists, number(":id", 4242)); } },
        { "03 viewResultExists", [](ZelHandler &h) { return int(h.viewResultExists("", 4711)); },
          [](Floor &f) { return floorExists(f, ZelSql::viewResultExists, number(":id", 4711)); } },
        { "04 spotInstanceIdExists", [](ZelHandler &h) { return int(h.spotInstanceIdExists("", 4711)); },
          [](Floor &f) {
              // A single step, without the duplicate check of floorExists.
              return int(sqlite3_step(f.bound([&] { return boxed(ZelSql::spotInstanceIdExists); },
                                              number(":id", 4711)))
                         == SQLITE_ROW);
          } },
        { "05 getCategoryCountForViewResult(box)",
          [](ZelHandler &h) { return h.getCategoryCountForViewResult("", 4711); },
          [](Floor &f) { return floorCount(f, ZelSql::categoryCount, 4711); } },
        { "06 getCategoryCountForViewResult",
          [](ZelHandler &h) { return h.getCategoryCountForViewResult(4711); },
          [](Floor &f) { return floorCount(f, ZelSql::categoryCount, 4711); } },
        { "07 getElementCountForViewResult",
          [](ZelHandler &h) { return h.getElementCountForViewResult(4711); },
          [](Floor &f) { return floorCount(f, ZelSql::elementCount, 4711); } },
        { "08 getElementCountForViewResult(box)",
          [](ZelHandler &h) { return h.getElementCountForViewResult("", 4711); },
          [](Floor &f) { return floorCount(f, ZelSql::elementCount, 4711); } },
        { "09 getMediaFileDirectoryByElementGUID",
          [](ZelHandler &h) { return int(h.getMediaFileDirectoryByElementGUID(guid(4242)).size()); },
          [](Floor &f) { return floorDirectory(f, g4242); } },
        { "10 getMediaFileDirectoryByElementGUID(box)",
          [](ZelHandler &h) { return int(h.getMediaFileDirectoryByElementGUID("", guid(4242)).size()); },
          [](Floor &f) { return floorDirectory(f, g4242); } },
        { "11 getCategoryIDsForElement",
          [](ZelHandler &h) { return int(h.getCategoryIDsForElement(guid(4242)).size()); },
          [](Floor &f) {
              return floorRows(f, f.bound([&] { return boxed(ZelSql::categoryIds); }, text(":guid", g4242)),
                               { 0 });
          } },
        { "12 getCategoryIDsForElement(box)",
          [](ZelHandler &h) { return int(h.getCategoryIDsForElement("", guid(4242)).size()); },
          [](Floor &f) {
              return floorRows(f, f.bound([&] { return boxed(ZelSql::categoryIds); }, text(":guid", g4242)),
                               { 0 });
          } },
        { "13 getViewResultsBySIIDVariantList",
          [](ZelHandler &h) { return int(h.getViewResultsBySIIDVariantList(4711).size()); },
          [](Floor &f) {
              return floorViewResults(f, ZelSql::viewResultsBySiid, number(":siid", 4711), 4711);
          } },
        { "14 getViewResultsBySIIDVariantList(box)",
          [](ZelHandler &h) { return int(h.getViewResultsBySIIDVariantList("", 4711).size()); },
          [](Floor &f) {
              return floorViewResults(f, ZelSql::viewResultsBySiid, number(":siid", 4711), 4711);
          } },
        { "15 getViewResultBySIIDVariantMap",
          [](ZelHandler &h) { return int(h.getViewResultBySIIDVariantMap(4711, "ds4711").size()); },
          [](Floor &f) { return floorViewResultBySiid(f, 4711, "ds4711"); } },
        { "16 getViewResultBySIIDVariantMap(box)",
          [](ZelHandler &h) { return int(h.getViewResultBySIIDVariantMap("", 4711, "ds4711").size()); },
          [](Floor &f) { return floorViewResultBySiid(f, 4711, "ds4711"); } },
        { "17 getViewResultByPluginNameVariantList",
          [](ZelHandler &h) { return int(h.getViewResultByPluginNameVariantList("plug4711").size()); },
          [](Floor &f) {
              return floorViewResults(f, ZelSql::viewResultsByPluginName, text(":plugin", "plug4711"), -1);
          } },
        { "18 getViewResultByPluginInstanceDisplayNameVariantList",
          [](ZelHandler &h) {
              return int(h.getViewResultByPluginInstanceDisplayNameVariantList("display4711").size());
          },
          [](Floor &f) {
              return floorViewResults(f, ZelSql::viewResultsByDisplayName, text(":plugin", "display4711"),
                                      -1);
          } },
        { "19 getViewResultsByDataSourceKeyVariantList",
          [](ZelHandler &h) { return int(h.getViewResultsByDataSourceKeyVariantList("ds4711").size()); },
          [](Floor &f) {
              return floorViewResults(f, ZelSql::viewResultsByDataSourceKey, text(":datasource", "ds4711"),
                                      -1);
          } },
        { "20 getCategoriesBySIIDVariantList",
          [](ZelHandler &h) { return int(h.getCategoriesBySIIDVariantList("", 4711).size()); },
          [](Floor &f) {
              f.readScope(true);
              const int rows = floorCategoriesBySiid(f, 4711, "");
              f.readScope(false);
              return rows;
          } },
        { "21 getCategoriesBySIIDVariantList(key)",
          [](ZelHandler &h) { return int(h.getCategoriesBySIIDVariantList("", 4711, "ds4711").size()); },
          [](Floor &f) {
              f.readScope(true);
              const int rows = floorCategoriesBySiid(f, 4711, "ds4711");
              f.readScope(false);
              return rows;
          } },
        { "22 getCategoryByExternalIDVariantMap",
          [](ZelHandler &h) { return int(h.getCategoryByExternalIDVariantMap("", "cat43", "ds42").size()); },
          [](Floor &f) { return floorCategoryByExternalId(f, "cat43", "ds42"); } },
        { "23 getElementsForViewResultVariantList(category)",
          [](ZelHandler &h) {
              // Category 2 is the one fillViewResults links to view result 1 (1 % 1000 + 1).
              return int(h.getElementsForViewResultVariantList(1, {}, {}, QString(), 2).size());
          },
          [](Floor &f) { return floorElements(f, 1, {}, {}, 2); } },
        { "24 getElementsForViewResultVariantList(order)",
          [](ZelHandler &h) {
              // The store takes the column and direction; the floor is given the whole clause it
              // appends to the text.
              return int(h.getElementsForViewResultVariantList(1, {}, {}, "Name DESC").size());
          },
          [](Floor &f) { return floorElements(f, 1, {}, {}, 0, " ORDER BY ZelElements.Name DESC "); } },
        { "25 getElementsForViewResultVariantList(ids, guids)",
          [](ZelHandler &h) {
              return int(h.getElementsForViewResultVariantList(1, { "ext42" }, { guid(42) }).size());
          },
          [](Floor &f) { return floorElements(f, 1, { "ext42" }, { g42 }); } },
        { "26 getElementsForViewResultVariantList(ids)",
          [](ZelHandler &h) {
              return int(h.getElementsForViewResultVariantList(1, { "ext42", "ext43" }).size());
          },
          [](Floor &f) {
              return floorElements(f, 1, { "ext42", "ext43" });
          } },
        { "27 getElementsForViewResultVariantList",
          [](ZelHandler &h) { return int(h.getElementsForViewResultVariantList(1).size()); },
          [](Floor &f) { return floorElements(f, 1); } },
        { "27 getElementsForViewResultVariantList(10)",
          [](ZelHandler &h) { return int(h.getElementsForViewResultVariantList(4711).size()); },
          [](Floor &f) { return floorElements(f, 4711); } },
        { "28 getElementByExternalIDVariantMap",
          [](ZelHandler &h) { return int(h.getElementByExternalIDVariantMap("", "ext42", "ds1").size()); },
          [](Floor &f) { return floorElementByExternalId(f, "ext42", "ds1"); } },
        { "29 getElementsValuesForElementVariantMap",
          [](ZelHandler &h) { return int(h.getElementsValuesForElementVariantMap(guid(4242)).size()); },
          [](Floor &f) { return floorElementValues(f, g4242); } },
        { "30 getMediaFilesByCategoryVariantList",
          [](ZelHandler &h) { return int(h.getMediaFilesByCategoryVariantList("", 17).size()); },
          [](Floor &f) { return floorMediaFilesByCategory(f, 17); } },
        { "31 getMediaFilesByElementGUIDVariantList",
          [](ZelHandler &h) { return int(h.getMediaFilesByElementGUIDVariantList("", guid(4242)).size()); },
          [](Floor &f) { return floorMediaFilesByElement(f, g4242); } },
    };
}

// The registered Google Benchmark functions read these when they run; runGoogleBenchmark sets them
// before registering and clears them after.
ZelHandler *store = nullptr;
Floor *leanFloor = nullptr;
Floor *mapFloor = nullptr;

// Prints the console lines and keeps each run's processor time per call for the
// table: on a shared machine it varies far less than the wall-clock time.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Error runs are left out, so such a slot lacks a time and its table row is not printed.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions, the median of the repetitions stands.
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Iteration)
                m_times[run.run_name.str()] = run.GetAdjustedCPUTime();
            else if (run.aggregate_name == "median")
                m_times[run.run_name.str()] = run.GetAdjustedCPUTime();
        }
    }

    // The table walks names in sorted order, so the numbered prefixes keep slots in order; each
    // row needs the /store, /floor and /maps times, and a ratio of 3.00 means the store took three
    // times the floor's processor time per call.
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-56s %12s %12s %7s %12s %7s\n", "slot", "store cpu us", "floor cpu us", "ratio",
                    "maps cpu us", "ratio");
        for (const auto &[name, time] : m_times) {
            const std::string suffix = "/store";
            // compare returns nonzero when the name does not end in "/store", which skips the
            // floor and map entries.
            if (name.size() <= suffix.size()
                || name.compare(name.size() - suffix.size(), suffix.size(), suffix))
                continue;
            const std::string slot = name.substr(0, name.size() - suffix.size());
            const auto floor = m_times.find(slot + "/floor");
            const auto maps = m_times.find(slot + "/maps");
            if (floor != m_times.end() && maps != m_times.end())
                std::printf("%-56s %12.2f %12.2f %7.2f %12.2f %7.2f\n", slot.c_str(), time, floor->second,
                            time / floor->second, maps->second, time / maps->second);
        }
    }

private:
    std::map<std::string, double> m_times;
};

// One untimed call first: it checks the result size, and for a floor it also records the script,
// so recording never falls in the timed loop.
template<typename Call, typename Target>
void measure(benchmark::State &state, Call call, Target &target, int expected)
{
    const int size = call(target);
    if (size != expected) {
        state.SkipWithError(
            ("result size " + std::to_string(size) + ", expected " + std::to_string(expected)).c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(call(target));
}

// Only the calling thread's processor time, so a batch on a scale's thread is not charged with the
// waiting main thread or other scales.
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

// A batch of calls and the processor time of this thread it took.
using Batch = std::function<double(int calls)>;

// The call is copied into the batch; the result is the total seconds of all calls, divided per
// call by SlotBatches::time.
template<typename Call> Batch batchOf(Call call)
{
    return [call](int calls) {
        const double start = threadCpuSeconds();
        for (int i = 0; i < calls; ++i)
            benchmark::DoNotOptimize(call());
        return threadCpuSeconds() - start;
    };
}

// The number of calls whose batch takes at least the given time, with a margin for the batches
// that run faster than the one measured here.
int callsPerBatch(const Batch &batch, double seconds)
{
    const double target = seconds * 1.25;
    for (int calls = 1;;) {
        const double took = batch(calls);
        if (took >= target)
            return calls;
        const double wanted = took > 0 ? double(calls) * target / took * 1.1 : double(calls) * 10;
        calls = int(std::clamp(wanted, double(calls) * 2, double(calls) * 100));
    }
}

// Defaults: scale 1 only, 15 pairs, 20 ms batches, and a filter "." that matches any slot name.
struct Options
{
    std::vector<int> scales { 1 };
    int pairs = 15;
    double batchSeconds = 0.02;
    std::regex filter { "." };
    std::vector<std::string> pragmas;
    bool googleBenchmark = false;
};

// The store against one floor: the median of the per-pair ratios and their range.
struct Ratio
{
    // floorMicros is the median per-call floor time in µs; the three ratios are store over floor.
    double floorMicros = 0;
    double median = 0;
    double lowest = 0;
    double highest = 0;
};

struct PairedResult
{
    std::string slot;
    int size = 0;
    int pairs = 0;
    double storeMicros = 0;
    Ratio lean, maps;
    // Per pair, this scale's time per call over the first scale's, of the store and of the floor.
    std::vector<double> storeGrowth, floorGrowth;
};

// Takes a copy to sort it; an even count averages the middle two, so {1, 2, 3, 4} gives 2.5.
// parseOptions keeps pairs at 1 or more, so the vectors passed here are not empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs jobs on a thread of its own, one at a time, each while the caller waits: one scale's store
// connection and floor live there, so that several scales stay open side by side.
class ScaleThread
{
public:
    // m_thread is the last member, so the mutex, the condition and the flags exist before serve
    // starts.
    ScaleThread()
        : m_thread([this] { serve(); })
    { }
    // Stop is set under the lock so serve cannot miss it between its check and its wait.
    ~ScaleThread()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    ScaleThread(const ScaleThread &) = delete;
    ScaleThread &operator=(const ScaleThread &) = delete;

    // The job stays in the caller's frame while the caller waits for serve to clear m_job; one
    // condition serves both directions, hence notify_all.
    void run(const std::function<void()> &job)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_job = &job;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_job == nullptr; });
    }

private:
    // The job runs while serve holds m_mutex, so a job must never call run on its own ScaleThread:
    // it would wait for the lock forever.
    void serve()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stop || m_job; });
            if (m_stop)
                return;
            (*m_job)();
            m_job = nullptr;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    const std::function<void()> *m_job = nullptr;
    bool m_stop = false;
    std::thread m_thread;
};

// One scale: its zel.db, and the store and the floor opened on it on the scale's own thread.
struct Scale
{
    // The thread is declared last, so it is joined first when a Scale is destroyed, before the
    // store, floors and temporary directory go; closeScale has already released those on the
    // thread.
    int factor = 1;
    QTemporaryDir root;
    std::unique_ptr<ZelHandler> handler;
    std::unique_ptr<Floor> lean, maps;
    ScaleThread thread;
};

// One slot on one scale: its batches, which run on the scale's thread, and their sizes; the store's,
// the lean floor's and the map floor's, in that order.
struct SlotBatches
{
    // Side 0 is the store, 1 the lean floor, 2 the map floor.
    static constexpr std::size_t sides = 3;
    Scale *scale = nullptr;
    Batch batches[sides];
    int calls[sides] = {};
    std::vector<double> times[sides];

    // Blocks until the scale's thread has run the batch; returns seconds per call.
    double time(std::size_t side)
    {
        double seconds = 0;
        scale->thread.run([&] { seconds = batches[side](calls[side]) / calls[side]; });
        return seconds;
    }
};

// One ratio per pair, store over this side: store 12 µs and lean 4 µs give 3.
Ratio ratioOf(const SlotBatches &batches, std::size_t side, int pairs)
{
    std::vector<double> ratios;
    for (int pair = 0; pair < pairs; ++pair)
        ratios.push_back(batches.times[0][std::size_t(pair)] / batches.times[side][std::size_t(pair)]);
    Ratio ratio;
    ratio.floorMicros = median(batches.times[side]) * 1e6;
    ratio.median = median(ratios);
    ratio.lowest = *std::min_element(ratios.begin(), ratios.end());
    ratio.highest = *std::max_element(ratios.begin(), ratios.end());
    return ratio;
}

// The batches of store and floors of every scale alternate, in an order that turns with each pair,
// so that a slow spell of the machine falls on all of them; each pair gives the ratios of its
// per-call times.
std::vector<PairedResult> measurePairs(std::vector<SlotBatches> &scales, const Options &options)
{
    // With two scales there are six kinds: kind / 3 picks the scale, kind % 3 the side. Pair 0
    // runs kinds 0 to 5; pair 1 starts at 1 and ends with 0, so each kind moves one place per
    // pair.
    const std::size_t kinds = scales.size() * SlotBatches::sides;
    for (int pair = 0; pair < options.pairs; ++pair) {
        for (std::size_t k = 0; k < kinds; ++k) {
            const std::size_t kind = (k + std::size_t(pair)) % kinds;
            SlotBatches &batches = scales[kind / SlotBatches::sides];
            const std::size_t side = kind % SlotBatches::sides;
            batches.times[side].push_back(batches.time(side));
        }
    }
    std::vector<PairedResult> results;
    for (const SlotBatches &batches : scales) {
        PairedResult result;
        for (std::size_t pair = 0; pair < std::size_t(options.pairs); ++pair) {
            // Each pair is divided by the same pair of the first scale, so the first scale's
            // growth is 1 throughout.
            result.storeGrowth.push_back(batches.times[0][pair] / scales[0].times[0][pair]);
            result.floorGrowth.push_back(batches.times[1][pair] / scales[0].times[1][pair]);
        }
        // Slot name and result size are left for runPaired to fill.
        result.pairs = options.pairs;
        result.storeMicros = median(batches.times[0]) * 1e6;
        result.lean = ratioOf(batches, 1, options.pairs);
        result.maps = ratioOf(batches, 2, options.pairs);
        results.push_back(result);
    }
    return results;
}

// The page cache a connection holds, in KiB.
long long cacheKiB(sqlite3 *db)
{
    // SQLITE_DBSTATUS_CACHE_USED reports bytes; the division gives whole KiB.
    int used = 0, highest = 0;
    sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
    return used / 1024;
}

const char *threadingMode(sqlite3 *db) { return sqlite3_db_mutex(db) ? "serialized" : "multi-thread"; }

// The QSQLITE driver's handle is a QVariant holding a sqlite3 pointer; any other type gives
// nullptr, which the callers treat as failure.
sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    return qstrcmp(handle.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3 *const *>(handle.data())
                                                       : nullptr;
}

bool applyPragmas(sqlite3 *db, const std::vector<std::string> &pragmas, const char *side)
{
    for (const std::string &pragma : pragmas) {
        char *error = nullptr;
        if (sqlite3_exec(db, ("PRAGMA " + pragma).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::fprintf(stderr, "%s: PRAGMA %s: %s\n", side, pragma.c_str(), error ? error : "");
            sqlite3_free(error);
            return false;
        }
    }
    return true;
}

void printPaired(int scale, const std::vector<PairedResult> &results)
{
    std::printf("\nrows x%d, processor time of the thread, batches of store, lean floor and map floor "
                "alternated\n",
                scale);
    std::printf("%-56s %5s %10s %10s %6s %13s %10s %6s %13s %5s\n", "slot", "size", "store us", "lean us",
                "ratio", "spread", "maps us", "ratio", "spread", "pairs");
    // The summary line gives the largest median ratio to the lean floor over all slots of the
    // scale.
    double worst = 0;
    for (const PairedResult &r : results) {
        std::printf("%-56s %5d %10.2f %10.2f %6.2f %6.2f-%-6.2f %10.2f %6.2f %6.2f-%-6.2f %5d\n",
                    r.slot.c_str(), r.size, r.storeMicros, r.lean.floorMicros, r.lean.median, r.lean.lowest,
                    r.lean.highest, r.maps.floorMicros, r.maps.median, r.maps.lowest, r.maps.highest,
                    r.pairs);
        worst = std::max(worst, r.lean.median);
    }
    std::printf("highest median ratio to the lean floor: %.2f\n", worst);
}

// Median, then lowest and highest of the values; the 64-byte buffer fits the three fixed-width
// figures.
std::string spreadOf(const std::vector<double> &values)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%5.1fx %5.1f-%-5.1f", median(values),
                  *std::min_element(values.begin(), values.end()),
                  *std::max_element(values.begin(), values.end()));
    return text;
}

// Per slot, how much longer a call takes at each larger scale than at the first, pair by pair.
void printGrowth(const std::vector<int> &scales, const std::vector<std::vector<PairedResult>> &byScale)
{
    // The growth factor is the integer quotient of the scales: 1 and 10 give 10x.
    for (std::size_t s = 1; s < scales.size(); ++s) {
        std::printf("\ngrowth from rows x%d to x%d (the rows grew %dx): median and range of the pairs\n",
                    scales[0], scales[s], scales[s] / scales[0]);
        std::printf("%-56s %-19s %-19s\n", "slot", "store", "lean floor");
        double worst = 0;
        // Results line up by index because runPaired adds a slot to every scale or to none.
        for (std::size_t i = 0; i < byScale[0].size(); ++i) {
            const PairedResult &first = byScale[0][i];
            const PairedResult &later = byScale[s][i];
            worst = std::max(worst, median(later.storeGrowth));
            std::printf("%-56s %-19s %-19s %s\n", first.slot.c_str(), spreadOf(later.storeGrowth).c_str(),
                        spreadOf(later.floorGrowth).c_str(),
                        first.size == later.size ? "" : "(result size differs)");
        }
        std::printf("highest median store growth: %.1fx\n", worst);
    }
}

// The bench's own options are consumed; --benchmark_ options, and every argument after
// --google-benchmark, are moved forward in argv for Google Benchmark, and argc shrinks to match.
bool parseOptions(int &argc, char **argv, Options &options)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&arg](const char *name) -> const char * {
            const std::string prefix = std::string(name) + "=";
            return arg.compare(0, prefix.size(), prefix) == 0 ? arg.c_str() + prefix.size() : nullptr;
        };
        if (const char *v = value("--scale")) {
            options.scales.clear();
            // A value that does not read as a number gives 0 and then 1: --scale=1,x is the same
            // as --scale=1,1.
            for (const QString &scale : QString::fromLatin1(v).split(','))
                options.scales.push_back(std::max(1, scale.toInt()));
        } else if (const char *v = value("--pairs")) {
            options.pairs = std::max(1, std::atoi(v));
        } else if (const char *v = value("--batch-ms")) {
            // The milliseconds are kept at 1 or more and stored in seconds.
            options.batchSeconds = std::max(1.0, std::atof(v)) / 1e3;
        } else if (const char *v = value("--filter")) {
            options.filter = std::regex(v);
        } else if (const char *v = value("--pragma")) {
            options.pragmas.emplace_back(v);
        } else if (arg == "--google-benchmark") {
            options.googleBenchmark = true;
        } else if (options.googleBenchmark || arg.compare(0, 12, "--benchmark_") == 0) {
            argv[kept++] = argv[i];
        } else {
            std::fprintf(stderr, "unknown option %s\n", arg.c_str());
            return false;
        }
    }
    // kept > 1 means a --benchmark_ option was kept without --google-benchmark, which the paired
    // mode would ignore; argv[1] is the first one kept.
    if (kept > 1 && !options.googleBenchmark) {
        std::fprintf(stderr, "%s needs --google-benchmark\n", argv[1]);
        return false;
    }
    argc = kept;
    return true;
}

// Builds zel.db at the given scale under root.
bool generateScale(const QTemporaryDir &root, int scale)
{
    // Also sets VX_DATA_ROOT and the global counts, both shared by the process, so scales are
    // generated one after another, each on its own thread while main waits.
    scaleRows(scale);
    QDir(root.path()).mkpath("db");
    qputenv("VX_DATA_ROOT", root.path().toUtf8());
    std::fprintf(stderr, "generating zel.db with rows x%d...\n", scale);
    return generate(root.filePath("db/zel.db"));
}

// Generates the scale's file and opens store and floor on it, on the scale's thread.
bool openScale(Scale &scale, const Options &options)
{
    bool ok = false;
    scale.thread.run([&] {
        if (!generateScale(scale.root, scale.factor))
            return;
        scale.handler = std::make_unique<ZelHandler>();
        scale.handler->open();
        sqlite3 *storeHandle = handleOf(scale.handler->database());
        if (!storeHandle)
            return;
        const std::string path = scale.root.filePath("db/zel.db").toStdString();
        scale.lean = std::make_unique<Floor>(path, storeHandle, Floor::Lean);
        scale.maps = std::make_unique<Floor>(path, storeHandle, Floor::Maps);
        ok = applyPragmas(storeHandle, options.pragmas, "store")
            && applyPragmas(scale.lean->handle(), options.pragmas, "lean floor")
            && applyPragmas(scale.maps->handle(), options.pragmas, "map floor");
    });
    return ok;
}

// The cache figures are read while all connections are open; then floors, store connection and
// handler are released on the scale's thread that opened them.
void closeScale(Scale &scale)
{
    scale.thread.run([&] {
        sqlite3 *storeHandle = handleOf(scale.handler->database());
        std::printf("rows x%d: page cache held by the store %lld KiB, by the lean floor %lld KiB, by the map "
                    "floor %lld KiB; threading mode of the store %s, of the floors %s and %s\n",
                    scale.factor, cacheKiB(storeHandle), cacheKiB(scale.lean->handle()),
                    cacheKiB(scale.maps->handle()), threadingMode(storeHandle),
                    threadingMode(scale.lean->handle()), threadingMode(scale.maps->handle()));
        scale.lean.reset();
        scale.maps.reset();
        scale.handler->removeConnection();
        scale.handler.reset();
    });
}

// The slot's batches on the scale, sized on the scale's thread; false when store and floors
// answer with results of different sizes.
bool prepareBatches(const Slot &slot, Scale &scale, const Options &options, SlotBatches &batches, int &size)
{
    bool ok = false;
    scale.thread.run([&] {
        ZelHandler &handler = *scale.handler;
        size = slot.project(handler);
        batches.scale = &scale;
        batches.batches[0] = batchOf([&slot, &handler] { return slot.project(handler); });
        std::size_t side = 1;
        for (Floor *floor : { scale.lean.get(), scale.maps.get() }) {
            Floor::Script &script = floor->script(slot.name);
            const int floorSize = floor->call(script, slot.floor);
            if (floorSize != size) {
                std::fprintf(stderr, "%s, rows x%d: a floor's result size %d, store's %d\n", slot.name,
                             scale.factor, floorSize, size);
                return;
            }
            batches.batches[side++]
                = batchOf([&slot, floor, &script] { return floor->call(script, slot.floor); });
        }
        // Each side gets its own call count, so every batch lasts about the same time whatever a
        // call costs.
        for (std::size_t s = 0; s < SlotBatches::sides; ++s)
            batches.calls[s] = callsPerBatch(batches.batches[s], options.batchSeconds);
        ok = true;
    });
    return ok;
}

// Every slot of the filter, paired, on every scale; the results by scale.
std::vector<std::vector<PairedResult>> runPaired(std::vector<std::unique_ptr<Scale>> &scales,
                                                 const Options &options)
{
    // Slots failing on any scale are skipped on all, keeping byScale aligned by index; a progress
    // line with the last scale's medians goes to stderr.
    std::vector<std::vector<PairedResult>> byScale(scales.size());
    for (const Slot &slot : slotCalls()) {
        if (!std::regex_search(slot.name, options.filter))
            continue;
        std::vector<SlotBatches> sides(scales.size());
        std::vector<int> sizes(scales.size());
        bool ok = true;
        for (std::size_t s = 0; s < scales.size() && ok; ++s)
            ok = prepareBatches(slot, *scales[s], options, sides[s], sizes[s]);
        if (!ok)
            continue;
        std::vector<PairedResult> results = measurePairs(sides, options);
        for (std::size_t s = 0; s < scales.size(); ++s) {
            results[s].slot = slot.name;
            results[s].size = sizes[s];
            byScale[s].push_back(results[s]);
        }
        std::fprintf(stderr, "%s %.2f %.2f\n", slot.name, results.back().lean.median,
                     results.back().maps.median);
    }
    return byScale;
}

// The floor pointer is captured by reference to the global, which runGoogleBenchmark has set
// before any benchmark runs.
void registerFloor(const Slot &slot, const char *suffix, Floor *&floor, int expected)
{
    benchmark::RegisterBenchmark((std::string(slot.name) + suffix).c_str(),
                                 [slot, &floor, expected](benchmark::State &state) {
                                     Floor::Script &script = floor->script(slot.name);
                                     const auto call = [&](Floor &f) { return f.call(script, slot.floor); };
                                     measure(state, call, *floor, expected);
                                 })
        ->Unit(benchmark::kMicrosecond);
}

int runGoogleBenchmark(int argc, char **argv, ZelHandler &handler, Floor &lean, Floor &maps)
{
    store = &handler;
    leanFloor = &lean;
    mapFloor = &maps;
    for (const Slot &slot : slotCalls()) {
        // The store's answer sets the size that the floors must reach too.
        const int expected = slot.project(handler);
        // Such a slot is still registered; only the warning marks it.
        if (expected == 0)
            std::fprintf(stderr, "%s answers nothing on the generated data\n", slot.name);
        benchmark::RegisterBenchmark(
            (std::string(slot.name) + "/store").c_str(),
            [slot, expected](benchmark::State &state) { measure(state, slot.project, *store, expected); })
            ->Unit(benchmark::kMicrosecond);
        registerFloor(slot, "/floor", leanFloor, expected);
        registerFloor(slot, "/maps", mapFloor, expected);
    }
    // Initialize runs after registration, on the argv that parseOptions left.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    store = nullptr;
    leanFloor = nullptr;
    mapFloor = nullptr;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Invalid options exit with 2, failed generation or opening with 1.
    QCoreApplication app(argc, argv);
    Options options;
    if (!parseOptions(argc, argv, options))
        return 2;
    // The per-row debug lines would dominate the figures.
    QLoggingCategory::setFilterRules("zelhandler.debug=false\nsqliteDb.debug=false\nsqliteDb.info=false");
    // This mode uses only the first scale, on the main thread.
    if (options.googleBenchmark) {
        QTemporaryDir root;
        if (!generateScale(root, options.scales.front()))
            return 1;
        ZelHandler handler;
        handler.open();
        sqlite3 *storeHandle = handleOf(handler.database());
        if (!storeHandle)
            return 1;
        const std::string path = root.filePath("db/zel.db").toStdString();
        Floor lean(path, storeHandle, Floor::Lean);
        Floor maps(path, storeHandle, Floor::Maps);
        if (!applyPragmas(storeHandle, options.pragmas, "store")
            || !applyPragmas(lean.handle(), options.pragmas, "lean floor")
            || !applyPragmas(maps.handle(), options.pragmas, "map floor"))
            return 1;
        // The store connection is removed before the floors, handler and directory are destroyed
        // at the end of this block.
        const int status = runGoogleBenchmark(argc, argv, handler, lean, maps);
        handler.removeConnection();
        return status;
    }
    // Scales open one after another, each generating its file on its own thread.
    std::vector<std::unique_ptr<Scale>> scales;
    for (int factor : options.scales) {
        scales.push_back(std::make_unique<Scale>());
        scales.back()->factor = factor;
        if (!openScale(*scales.back(), options))
            return 1;
    }
    // Tables print per scale, then growth, and only then are the connections closed, since
    // closeScale prints the cache figures.
    const std::vector<std::vector<PairedResult>> byScale = runPaired(scales, options);
    for (std::size_t s = 0; s < scales.size(); ++s)
        printPaired(options.scales[s], byScale[s]);
    printGrowth(options.scales, byScale);
    for (const std::unique_ptr<Scale> &scale : scales)
        closeScale(*scale);
    return 0;
}
