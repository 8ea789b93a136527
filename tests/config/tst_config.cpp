/*
 * Tests Config by running this same binary as a child process for each case: main hands over to
 * configChild when VX_TST_CONFIG_CHILD is set. The child runs Config::init for a module named in
 * its environment, invokes the requested getters through the meta-object system, and prints the
 * results and every recorded log message as lines of output. Installation gives each case a
 * private data root in a temporary directory, prepares config.db, import files and fallback.ini
 * there, starts the child and reads the database back over a connection of its own. The cases that
 * need the administrator play another local user who plants links, FIFOs and hard links, or races
 * renames against the child.
 */
#include "config/config.h"
#include "config/configkeys.h"
#include "config/customconfig.h"
#include "framework/logging/logger.h"
#include "tests/support/childcase.h"
#include "tests/support/filecontent.h"
#include "tests/support/helperprocess.h"
#include "tests/support/hostilemember.h"
#include "tests/support/kernelsetting.h"
#include "tests/support/messagerecorder.h"
#include "tests/support/nameswapper.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <cstdio>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set only in the child's environment by Installation::run; main checks it to decide whether this
// process is the test runner or the child that runs Config.
const char *const childEnv = "VX_TST_CONFIG_CHILD";

// A CustomConfig whose defaults are exactly the map it was built with; the child builds one from
// VX_TST_PROVIDER so that providerDefaults can check how provider defaults reach the database.
class MapConfig : public CustomConfig
{
public:
    explicit MapConfig(QMap<QString, QVariant> defaults)
        : defaults(std::move(defaults))
    { }
    QMap<QString, QVariant> getDefaults() override { return defaults; }

private:
    QMap<QString, QVariant> defaults;
};

// "getString(common,SERVER)" → the method's name and its arguments.
QString invoke(Config *config, const QString &call)
{
    // Splits at the first '(' and drops the closing ')'. For "getString(common,SERVER)" the name
    // is "getString", the arguments are "common" and "SERVER", and the signature looked up is
    // "getString(QString,QString)". Empty parts are skipped, so "hasDebugLogLevel()" looks up
    // "hasDebugLogLevel()" with no arguments.
    const int open = call.indexOf(QLatin1Char('('));
    const QByteArray name = call.left(open).toLatin1();
    QStringList args = call.mid(open + 1).chopped(1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QMetaObject *meta = config->metaObject();
    QByteArray signature = name + '(';
    for (int i = 0; i < args.size(); ++i)
        signature += i ? ",QString" : "QString";
    signature += ')';
    // An unknown signature gives index -1, whose QMetaMethod is invalid, so a misspelt call prints
    // "<no method>" rather than ending the child.
    const QMetaMethod method = meta->method(meta->indexOfMethod(signature));
    if (!method.isValid())
        return QStringLiteral("<no method>");
    // The result is a QVariant of the method's own return type, so its storage can be handed to
    // invoke as the return argument whatever the getter returns.
    QVariant result(method.returnMetaType());
    QGenericReturnArgument ret(method.returnMetaType().name(), result.data());
    bool invoked = false;
    if (args.isEmpty())
        invoked = method.invoke(config, Qt::DirectConnection, ret);
    else if (args.size() == 1)
        invoked = method.invoke(config, Qt::DirectConnection, ret, Q_ARG(QString, args.at(0)));
    else
        invoked = method.invoke(config, Qt::DirectConnection, ret, Q_ARG(QString, args.at(0)),
                                Q_ARG(QString, args.at(1)));
    if (!invoked)
        return QStringLiteral("<not invoked>");
    // A string list is printed as its size, a colon and its items joined by commas, so empty items
    // stay visible: ["a","b",""] prints "3:a,b," and a list of one empty item prints "1:".
    if (result.metaType() == QMetaType::fromType<QStringList>())
        return QString::number(result.toStringList().size()) + QLatin1Char(':')
            + result.toStringList().join(QLatin1Char(','));
    return result.toString();
}

// Getters from several threads while another thread reads another module's rows.
// Plain joined threads, so a race detector sees the joins.
bool hammer(Config *config)
{
    // Any thread that sees an unexpected value clears this shared flag; it is atomic because five
    // threads may write it at the same time.
    std::atomic<bool> ok { true };
    std::vector<std::thread> threads;
    // Four threads read common keys 300 times each, comparing them with the values a fresh start
    // gives MQTT_PORT, UPDATE_HOSTS_TABLE and MQTT_HOST.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                if (config->getInt(MQTT_PORT) != 1883 || !config->getBool(UPDATE_HOSTS_TABLE)
                    || config->getString(MQTT_HOST) != QLatin1String("127.0.0.1"))
                    ok = false;
            }
        });
    }
    // A fifth thread reads another module's row, so lookups outside the tool's own module run
    // alongside the common ones.
    threads.emplace_back([&] {
        for (int i = 0; i < 300; ++i) {
            if (config->getString(QStringLiteral("Other"), QStringLiteral("KEY")) != QLatin1String("other"))
                ok = false;
        }
    });
    for (std::thread &thread : threads)
        thread.join();
    return ok;
}

// The child: one Config::init as a tool runs it, then the requested calls.
int configChild()
{
    // Only a root child with VX_TST_DROP_ROOT set gives up its rights, to uid and gid 65534. The
    // group is changed first, because after setuid the process could no longer change it. A
    // failure ends the child with 2, which the test sees as a wrong exit code.
    if (qEnvironmentVariableIsSet("VX_TST_DROP_ROOT") && geteuid() == 0
        && (setgid(65534) != 0 || setuid(65534) != 0))
        return 2;
    Logger::level(); // creates the logger first, so the recorder below stays the handler
    QTextStream out(stdout);
    // Records every log message from here on; the lines printed at the end let the test match on
    // category, type and text.
    MessageRecorder recorder;
    CustomConfig *provider = nullptr;
    const QString providerText = qEnvironmentVariable("VX_TST_PROVIDER");
    // Entries are "KEY=value" split at ';', and each entry at its first '=' only, so
    // "LOGLEVEL=DEBUG;EXTRA=added" gives two defaults, and a value may itself hold '='.
    if (!providerText.isEmpty()) {
        QMap<QString, QVariant> defaults;
        for (const QString &entry : providerText.split(QLatin1Char(';')))
            defaults.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        provider = new MapConfig(defaults);
    }
    // The single init a tool would run; a second one follows only when the test asks for it with
    // VX_TST_SECOND_MODULE.
    Config::init(qEnvironmentVariable("VX_TST_MODULE"), provider);
    if (qEnvironmentVariableIsSet("VX_TST_SECOND_MODULE"))
        Config::init(qEnvironmentVariable("VX_TST_SECOND_MODULE"), nullptr);
    // Runs before any requested call, so the threads see the settings just as init left them.
    if (qEnvironmentVariableIsSet("VX_TST_THREADS"))
        out << "threads " << (hammer(Config::instance()) ? "ok" : "wrong") << '\n';
    // The bool result is streamed as an integer, so success prints "written 1", which
    // writeCommonOnly looks for.
    if (qEnvironmentVariableIsSet("VX_TST_WRITE_INI"))
        out << "written "
            << Config::instance()->writeConfigFile(qEnvironmentVariable("VX_TST_WRITE_INI"),
                                                   qEnvironmentVariableIsSet("VX_TST_COMMON_ONLY"))
            << '\n';
    const QStringList calls
        = qEnvironmentVariable("VX_TST_CALLS").split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // Each call prints one "call <text> = <result>" line. The messages logged while it ran follow
    // as "call-msg" lines, found by comparing the recorder's count before and after the call.
    for (const QString &call : calls) {
        const int before = recorder.messages().size();
        out << "call " << call << " = " << invoke(Config::instance(), call) << '\n';
        const QList<MessageRecorder::Message> messages = recorder.messages();
        for (int i = before; i < messages.size(); ++i)
            out << "call-msg " << MessageRecorder::typeName(messages.at(i).type) << ": "
                << messages.at(i).text << '\n';
    }
    // Last come all messages of the run, init included, as "msg <category> <type>: <text>";
    // Run::messages filters these by category.
    for (const MessageRecorder::Message &message : recorder.messages()) {
        out << "msg " << message.category << ' ' << MessageRecorder::typeName(message.type) << ": "
            << message.text << '\n';
    }
    return 0;
}

// One settings row as the test reads it back. synced stays -1 and exists stays false when no row
// matches, so a missing row is told apart from one with an empty value.
struct Row
{
    QString value;
    QString lastModified;
    int synced = -1;
    bool exists = false;
};

// A private data root with the db directory, and a second connection to its config.db.
class Installation
{
public:
    Installation()
    {
        // The child gets data/ as VX_DATA_ROOT and install/ as VX_INSTALL_ROOT; data/db is made up
        // front, so setup code and planting tests find the directory.
        QDir(m_dir.path()).mkpath(QStringLiteral("data/db"));
        QDir(m_dir.path()).mkpath(QStringLiteral("install"));
    }
    ~Installation()
    {
        // Removes only the test's own named connection; the temporary directory then deletes the
        // whole tree.
        if (!m_connection.isEmpty())
            QSqlDatabase::removeDatabase(m_connection);
    }

    QString dataRoot() const { return m_dir.filePath(QStringLiteral("data")); }
    QString dbPath() const { return dataRoot() + QStringLiteral("/db/config.db"); }
    QString fallbackPath() const { return dataRoot() + QStringLiteral("/db/fallback.ini"); }
    QString file(const QString &name) const { return dataRoot() + QLatin1Char('/') + name; }

    // What one child run left. exitCode stays -1 when the child did not finish within the wait or
    // did not exit normally; lines holds its standard output split into non-empty lines.
    struct Run
    {
        int exitCode = -1;
        QStringList lines;
        QStringList messages(const QString &category) const
        {
            QStringList result;
            // A line "msg config warning: text" matches category "config" and yields "warning:
            // text", the form the tests compare against.
            const QString prefix = QStringLiteral("msg ") + category + QLatin1Char(' ');
            for (const QString &line : lines) {
                if (line.startsWith(prefix))
                    result.append(line.mid(prefix.size()));
            }
            return result;
        }
        // Counts lines that contain the text anywhere, so "secret" also catches a value logged
        // inside a longer line.
        int count(const QString &text) const { return lines.filter(text).size(); }
        QString result(const QString &call) const
        {
            // Returns the first "call X = " line for the exact call text; "<not called>" marks a
            // call the child never reached.
            const QString prefix = QStringLiteral("call ") + call + QStringLiteral(" = ");
            for (const QString &line : lines) {
                if (line.startsWith(prefix))
                    return line.mid(prefix.size());
            }
            return QStringLiteral("<not called>");
        }
    };

    // wrapper goes in front of the child's command line (see TestSupport::dropPrivileges).
    Run run(const QString &module, const QStringList &calls = {}, const QMap<QString, QString> &extra = {},
            const QStringList &wrapper = {}) const
    {
        // The system environment plus the case's variables. extra is inserted last, so it can
        // override any of the standard entries.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(childEnv), QStringLiteral("1"));
        env.insert(QStringLiteral("VX_DATA_ROOT"), dataRoot());
        env.insert(QStringLiteral("VX_INSTALL_ROOT"), m_dir.filePath(QStringLiteral("install")));
        env.insert(QStringLiteral("VX_TST_MODULE"), module);
        env.insert(QStringLiteral("VX_TST_CALLS"), calls.join(QLatin1Char(';')));
        // Turns on the config category's debug output, which carries lines such as "Reading common
        // setting" and "Added missing setting" that the tests count.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("config.debug=true"));
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            env.insert(it.key(), it.value());
        child.setProcessEnvironment(env);
        // A wrapper, such as a command that changes the user, goes first, so its first word
        // becomes the program and the rest, this binary included, its arguments. With no wrapper
        // the program is this binary.
        QStringList command = wrapper;
        command << QCoreApplication::applicationFilePath();
        const QString program = command.takeFirst();
        child.start(program, command);
        Run result;
        // A child still running after 60 s leaves exitCode at -1 and no lines, which fails the
        // caller's comparisons instead of blocking the test run.
        if (!child.waitForFinished(60000))
            return result;
        result.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
        result.lines
            = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return result;
    }

    // Opens config.db lazily under a fresh UUID as connection name, so it never clashes with the
    // default connection or with another Installation in the same process.
    QSqlDatabase db()
    {
        if (m_connection.isEmpty()) {
            m_connection = QUuid::createUuid().toString();
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
            db.setDatabaseName(dbPath());
            db.open();
        }
        return QSqlDatabase::database(m_connection);
    }
    // Prepares the statement and binds each named placeholder from binds. A failure is printed
    // together with the statement and returned, so setup steps can sit inside QVERIFY.
    bool exec(const QString &sql, const QVariantMap &binds = {})
    {
        QSqlQuery query(db());
        query.prepare(sql);
        for (auto it = binds.constBegin(); it != binds.constEnd(); ++it)
            query.bindValue(it.key(), it.value());
        const bool ok = query.exec();
        if (!ok)
            qWarning() << sql << query.lastError().text();
        return ok;
    }
    QVariant scalar(const QString &sql)
    {
        QSqlQuery query(db());
        // The first column of the first row, or an invalid QVariant when the query fails or finds
        // nothing, in which case toInt() gives 0.
        return query.exec(sql) && query.next() ? query.value(0) : QVariant();
    }
    Row row(const QString &module, const QString &key)
    {
        QSqlQuery query(db());
        query.prepare(QStringLiteral("SELECT value, lastmodifieddate, synced FROM settings WHERE moduleKey = "
                                     ":m AND key = :k"));
        query.bindValue(QStringLiteral(":m"), module);
        query.bindValue(QStringLiteral(":k"), key);
        Row row;
        if (query.exec() && query.next())
            row = { query.value(0).toString(), query.value(1).toString(), query.value(2).toInt(), true };
        return row;
    }
    // Every column of every row, also of a settings table that lacks some; NULL shown apart from ''.
    QStringList dump()
    {
        // Ordered by moduleKey and key, so two dumps of the same content compare equal, which
        // tests use to show that a run wrote nothing. A database without the table yields the
        // single line "<no settings table>".
        QSqlQuery query(db());
        if (!query.exec(QStringLiteral("SELECT * FROM settings ORDER BY moduleKey, key")))
            return { QStringLiteral("<no settings table>") };
        QStringList rows;
        while (query.next()) {
            QStringList fields;
            for (int i = 0; i < query.record().count(); ++i)
                fields.append(query.isNull(i) ? QStringLiteral("<null>") : query.value(i).toString());
            rows.append(fields.join(QLatin1Char('|')));
        }
        return rows;
    }
    // A config.db as an earlier program version left it; constraint is added to the table's.
    void createSchema(int version, const QString &constraint = QString())
    {
        // %1 is either empty or ", " plus the constraint, placed after the primary key inside the
        // column list, as failedSaveWritesNothing uses it for a CHECK.
        exec(QStringLiteral(
                 "CREATE TABLE settings  (key TEXT not null, value TEXT, defaultvalue TEXT, minvalue TEXT, "
                 "maxvalue TEXT, label TEXT, synced INTEGER, lastmodifieddate TEXT, type INTEGER default 0, "
                 "editmode "
                 "INTEGER default 0, description TEXT, possiblevalues TEXT, source TEXT,sectionKey TEXT, "
                 "sectionName "
                 "TEXT, moduleKey TEXT not null, moduleName TEXT, moduleDescription TEXT, PRIMARY KEY(key, "
                 "moduleKey)%1);")
                 .arg(constraint.isEmpty() ? QString() : QStringLiteral(", ") + constraint));
        // Only version 3 and later get accessmode; newInstallation expects the column in a fresh
        // database.
        if (version >= 3)
            exec(QStringLiteral("ALTER TABLE settings ADD COLUMN accessmode INTEGER default 0"));
        exec(QStringLiteral("CREATE TABLE version (ver INTEGER)"));
        // The stored version is what upgradeToUtc shows being raised from 3 to 4 on start.
        exec(QStringLiteral("INSERT INTO version (ver) VALUES (%1)").arg(version));
    }
    void addRow(const QString &module, const QString &key, const QString &value, int type = 0,
                const QString &lastModified = QStringLiteral("old"))
    {
        // Rows start with synced 1 and the date "old" by default. A test can then see a rewrite by
        // the program when synced turns 0 or the date changes, as in booleanRows and relocation.
        exec(QStringLiteral(
                 "INSERT INTO settings (moduleKey, key, value, type, lastmodifieddate, synced) VALUES "
                 "(:m, :k, :v, :t, :d, 1)"),
             { { ":m", module }, { ":k", key }, { ":v", value }, { ":t", type }, { ":d", lastModified } });
    }
    void closeDb()
    {
        // Called before a child run and before reading back after one. The test then holds no
        // connection while the child opens or changes the file, and the next db() opens it afresh.
        if (m_connection.isEmpty())
            return;
        QSqlDatabase::removeDatabase(m_connection);
        m_connection.clear();
    }

private:
    QTemporaryDir m_dir;
    QString m_connection;
};

// Lets the user nobody reach the data root and write config.db, as the tools' own user would.
bool openToNobody(const Installation &installation)
{
    const QString dataRoot = installation.dataRoot();
    // QFile permission flags are hex digits for owner, user, group and others, so 0x7777 grants
    // read, write and execute to all. It is applied to the parent of the data root, the root
    // itself and its db directory.
    for (const QString &dir : { dataRoot + "/../", dataRoot, dataRoot + "/db" }) {
        if (!QFile::setPermissions(dir, QFile::Permissions(0x7777)))
            return false;
    }
    // Only config.db changes owner, to uid and gid 65534; without root the chown fails and the
    // helper returns false.
    return chown(QFile::encodeName(installation.dbPath()).constData(), 65534, 65534) == 0;
}

// A query answered by the sqlite3 command-line tool, as the installation's other programs see the file.
QString sqliteShell(const QString &dbPath, const QString &sql)
{
    QProcess shell;
    // The command-line tool prints one row per line with columns joined by '|', so "SELECT
    // typeof(value), count(*) … GROUP BY 1" prints "text|23" when all 23 values are text. A failed
    // start or a non-zero exit gives "<sqlite3 failed>".
    shell.start(QStringLiteral("sqlite3"), { dbPath, sql });
    if (!shell.waitForFinished(30000) || shell.exitCode() != 0)
        return QStringLiteral("<sqlite3 failed>");
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

QByteArray utf16(const QString &text, bool byteOrderMark)
{
    // Little-endian UTF-16: each character's low byte comes before its high byte, so "[c" becomes
    // '[', 0, 'c', 0, preceded by FF FE when a byte-order mark is asked for.
    QByteArray bytes = byteOrderMark ? QByteArray("\xff\xfe") : QByteArray();
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

void writeIni(const QString &path, const QMap<QString, QString> &entries)
{
    // Keys of the form "group/KEY" go under [group], and keys without a slash go into QSettings'
    // section for top-level keys. sync() makes the file complete before a child reads it.
    QSettings ini(path, QSettings::IniFormat);
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        ini.setValue(it.key(), it.value());
    ini.sync();
}

QString iniValue(const QString &path, const QString &key)
{
    return QSettings(path, QSettings::IniFormat).value(key, QStringLiteral("<none>")).toString();
}

QStringList keysOf(ConfigKey::Scope scope)
{
    QStringList names;
    // The names of every key with the given scope, in configKeys() order, so the data tables and
    // counts follow the key table.
    for (const ConfigKey &key : configKeys()) {
        if (key.scope == scope)
            names.append(key.name);
    }
    return names;
}

// Lets the hostile member of users write the data root and its db directory, as the tools lay
// them out.
// The real directory back under its name before a run: a swap of it with planted may have ended
// either way.
bool realDirectoryBack(const QString &directory, const QString &planted)
{
    // When the directory's name holds the link, RENAME_EXCHANGE swaps both names back in one step.
    // When it is not a link, nothing needs doing and the result is true.
    return !QFileInfo(directory).isSymLink()
        || ::renameat2(AT_FDCWD, QFile::encodeName(directory).constData(), AT_FDCWD,
                       QFile::encodeName(planted).constData(), RENAME_EXCHANGE)
        == 0;
}

bool openDataTreeToUsers(const Installation &installation)
{
    // 0x7755 gives owner and user read, write and execute and gives group and others read and
    // execute on the parent of the data root, so the other user can reach the tree; the data root
    // and its db directory are then opened with TestSupport::openToUsers.
    return QFile::setPermissions(installation.dataRoot() + QStringLiteral("/.."), QFile::Permissions(0x7755))
        && TestSupport::openToUsers(installation.dataRoot())
        && TestSupport::openToUsers(installation.dataRoot() + QStringLiteral("/db"));
}

// The bytes of an SQLite database with one table of its own, as an administrator's other store.
QByteArray foreignDatabase()
{
    // The connection is used and dropped in the inner scope and removed only after every
    // QSqlDatabase and QSqlQuery on it is gone. The file's bytes are read while the temporary
    // directory still exists.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("foreign.db"));
    {
        const QString connection = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(path);
            QSqlQuery query(db.open() ? db : QSqlDatabase());
            query.exec(QStringLiteral("CREATE TABLE secrets (secret TEXT)"));
            query.exec(QStringLiteral("INSERT INTO secrets VALUES ('administrator')"));
        }
        QSqlDatabase::removeDatabase(connection);
    }
    return TestSupport::fileContent(path);
}

bool isFifo(const QString &path)
{
    struct stat info = {};
    // lstat looks at the name itself, so a link pointing at a FIFO does not count, and a missing
    // path gives false.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

} // namespace

// Each private slot is a test; a slot ending in _data fills the table that its namesake reads with
// QFETCH, one row per case.
class TestConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commonKeyRule_data();
    void commonKeyRule();
    void invokableInterface();
    void newInstallation();
    void unchangedValuesWriteNothing();
    void mirrorToFallback_data();
    void mirrorToFallback();
    void writeCommonOnly_data();
    void writeCommonOnly();
    void relocation();
    void importPrecedence_data();
    void importPrecedence();
    void importGroups();
    void importFiles_data();
    void importFiles();
    void importEncoding_data();
    void importEncoding();
    void importGroupNames_data();
    void importGroupNames();
    void failedSaveWritesNothing();
    void incompleteSettingsTable_data();
    void incompleteSettingsTable();
    void booleanRows_data();
    void booleanRows();
    void upgradeToUtc();
    void readOnlyDatabase();
    void unreadableDatabase_data();
    void unreadableDatabase();
    void plantedLink_data();
    void plantedLink();
    void plantedObject_data();
    void plantedObject();
    void heldFallbackLock();
    void fallbackLockFile_data();
    void fallbackLockFile();
    void fallbackInvalidBytes_data();
    void fallbackInvalidBytes();
    void swappedDbDirectory();
    void journalRemovedInTreeOnly();
    void hardLinkedFile_data();
    void hardLinkedFile();
    void plantedModeBits_data();
    void plantedModeBits();
    void racedName_data();
    void racedName();
    void badInput_data();
    void badInput();
    void hostileKeysAndValues();
    void passwordsNotLogged();
    void getters_data();
    void getters();
    void providerDefaults();
    void secondInitChangesNothing();
    void gettersFromThreads();
};

// Every key that the key table marks Common must be reported as common and every Module key must
// not. A lower-case spelling and an unknown key are not common either, so the match is
// case-sensitive.
void TestConfig::commonKeyRule_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("common");
    for (const QString &key : keysOf(ConfigKey::Common))
        QTest::newRow(qPrintable(key)) << key << true;
    for (const QString &key : keysOf(ConfigKey::Module))
        QTest::newRow(qPrintable(key)) << key << false;
    QTest::newRow("lower-case boxid") << QStringLiteral("boxid") << false;
    QTest::newRow("unknown key") << QStringLiteral("CUSTOM") << false;
}

void TestConfig::commonKeyRule()
{
    QFETCH(QString, key);
    QFETCH(bool, common);
    // Built directly in the test process, since isCommonKey is checked without a child run.
    Config config;
    QCOMPARE(config.isCommonKey(key), common);
}

void TestConfig::invokableInterface()
{
    Config config;
    const QMetaObject *meta = config.metaObject();
    QCOMPARE(meta->className(), "Config");
    QStringList methods;
    // From methodOffset on, only Config's own methods are listed. Each must be a plain invokable
    // method, not a signal or slot, and the list pins return types, signatures and parameter names
    // in declaration order.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        QCOMPARE(method.methodType(), QMetaMethod::Method);
        methods.append(QString::fromLatin1(method.typeName() + QByteArray(" ") + method.methodSignature()
                                           + " " + method.parameterNames().join(',')));
    }
    QCOMPARE(methods,
             QStringList({ "bool hasDebugLogLevel() ", "QString getString(QString) key",
                           "QString getString(QString,QString) module,key",
                           "QStringList getStringList(QString) key",
                           "QStringList getStringList(QString,QString) module,key", "int getInt(QString) key",
                           "int getInt(QString,QString) module,key", "bool getBool(QString) key",
                           "bool getBool(QString,QString) module,key", "bool isUninitialized() ",
                           "QString getBoxId() " }));
    // qt_metacast must find the VxSqlDatabase base at the address a static cast gives, and Config
    // itself at the object's own address.
    QCOMPARE(config.qt_metacast("VxSqlDatabase"), static_cast<void *>(static_cast<VxSqlDatabase *>(&config)));
    QCOMPARE(config.qt_metacast("Config"), static_cast<void *>(&config));
}

void TestConfig::newInstallation()
{
    // A first start on an empty data root: the database is created at version 4 with the
    // accessmode column and filled with defaults alone.
    Installation installation;
    const Installation::Run run = installation.run(QStringLiteral("Deskhand"));
    QCOMPARE(run.exitCode, 0);

    QCOMPARE(installation.scalar(QStringLiteral("SELECT ver FROM version")).toInt(), 4);
    QVERIFY(installation.db().record(QStringLiteral("settings")).contains(QStringLiteral("accessmode")));
    // 23 rows: 21 under common and the module's two, LOGLEVEL and LOGRULES, as the checks below
    // show.
    QCOMPARE(installation.scalar(QStringLiteral("SELECT count(*) FROM settings")).toInt(), 23);
    QCOMPARE(installation.scalar(QStringLiteral("SELECT count(*) FROM settings WHERE moduleKey = 'common'"))
                 .toInt(),
             21);
    for (const QString &key : keysOf(ConfigKey::Common))
        QVERIFY2(installation.row(QStringLiteral("common"), key).exists, qPrintable(key));
    QCOMPARE(installation.row(QStringLiteral("Deskhand"), LOGLEVEL).value, QStringLiteral("NOTICE"));
    QVERIFY(installation.row(QStringLiteral("Deskhand"), LOGRULES).exists);
    QCOMPARE(installation.row(QStringLiteral("common"), USE_SYSTEM_PROXY).value, QStringLiteral("false"));
    QCOMPARE(installation.row(QStringLiteral("common"), UPDATE_HOSTS_TABLE).value, QStringLiteral("true"));
    QCOMPARE(installation.row(QStringLiteral("common"), MQTT_PORT).value, QStringLiteral("1883"));
    // All 23 defaults are stored as never synced and with an empty date.
    QCOMPARE(installation
                 .scalar(QStringLiteral("SELECT count(*) FROM settings WHERE lastmodifieddate = '' AND "
                                        "synced = 0"))
                 .toInt(),
             23);
    // The empty defaults are the empty text, never NULL.
    QCOMPARE(sqliteShell(installation.dbPath(),
                         QStringLiteral("SELECT typeof(value), count(*) FROM settings GROUP BY 1")),
             QStringLiteral("text|23"));
    QCOMPARE(installation.row(QStringLiteral("common"), SERVER).value, QString());
    // The empty-table warning is expected exactly twice in one start.
    QCOMPARE(run.messages(QStringLiteral("config")).filter(QStringLiteral("warning:")),
             QStringList({ "warning: Settings table is empty. Using defaults.",
                           "warning: Settings table is empty. Using defaults." }));
    // The default box id is one the mirror does not write, so no fallback.ini appears.
    QVERIFY(!QFile::exists(installation.fallbackPath()));
}

void TestConfig::unchangedValuesWriteNothing()
{
    Installation installation;
    QCOMPARE(installation.run(QStringLiteral("Deskhand")).exitCode, 0);
    // A second start over what the first one made must leave every row as it was, values, dates
    // and synced flags alike, and must log no update, addition or empty-table warning.
    const QStringList before = installation.dump();
    installation.closeDb();
    const Installation::Run run = installation.run(QStringLiteral("Deskhand"));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(installation.dump(), before);
    QCOMPARE(run.count(QStringLiteral("Updated config setting")), 0);
    QCOMPARE(run.count(QStringLiteral("Added missing setting")), 0);
    QCOMPARE(run.count(QStringLiteral("Settings table is empty")), 0);
}

void TestConfig::mirrorToFallback_data()
{
    // Whether fallback.ini receives the settings depends on the box id. Exactly "init", exactly
    // "system" and an empty id are not mirrored, while "INIT" and "System" are, so the comparison
    // is case-sensitive.
    QTest::addColumn<QString>("boxId");
    QTest::addColumn<bool>("mirrored");
    QTest::newRow("set") << QStringLiteral("box-17") << true;
    QTest::newRow("INIT") << QStringLiteral("INIT") << true;
    QTest::newRow("System") << QStringLiteral("System") << true;
    QTest::newRow("init") << QStringLiteral("init") << false;
    QTest::newRow("system") << QStringLiteral("system") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestConfig::mirrorToFallback()
{
    QFETCH(QString, boxId);
    QFETCH(bool, mirrored);
    Installation installation;
    installation.createSchema(4);
    installation.addRow(QStringLiteral("common"), BOXID, boxId);
    installation.addRow(QStringLiteral("Deskhand"), QStringLiteral("CUSTOM"), QStringLiteral("mine"));
    installation.closeDb();
    writeIni(installation.fallbackPath(), { { "Other/KEEP", "theirs" } });
    // 0600 beforehand, so the mode check at the end shows that the mirror sets the mode itself.
    QVERIFY(QFile::setPermissions(installation.fallbackPath(), QFile::ReadOwner | QFile::WriteOwner));

    QCOMPARE(installation.run(QStringLiteral("Deskhand")).exitCode, 0);
    const QString fallback = installation.fallbackPath();
    // Another program's group survives, whether the tool's settings were mirrored or not.
    QCOMPARE(iniValue(fallback, QStringLiteral("Other/KEEP")), QStringLiteral("theirs"));
    if (!mirrored) {
        QCOMPARE(iniValue(fallback, QStringLiteral("common/BOXID")), QStringLiteral("<none>"));
        return;
    }
    QCOMPARE(iniValue(fallback, QStringLiteral("common/BOXID")), boxId);
    QCOMPARE(iniValue(fallback, QStringLiteral("common/MQTT_PORT")), QStringLiteral("1883"));
    QCOMPARE(iniValue(fallback, QStringLiteral("Deskhand/LOGLEVEL")), QStringLiteral("NOTICE"));
    QCOMPARE(iniValue(fallback, QStringLiteral("Deskhand/CUSTOM")), QStringLiteral("mine"));
    const QSettings ini(fallback, QSettings::IniFormat);
    // The 23 default keys of the tool plus its CUSTOM row and the other program's KEEP: 25 keys in
    // all.
    QCOMPARE(ini.allKeys().size(), 23 + 2);
    // Masked to the user, group and others flags, 0x644 is read-write for the user and read-only
    // for group and others.
    QVERIFY((QFile::permissions(fallback) & 0x0fff) == 0x644);
}

void TestConfig::writeCommonOnly_data()
{
    QTest::addColumn<bool>("commonOnly");
    QTest::newRow("common only") << true;
    QTest::newRow("all") << false;
}

// An INI file written with the common keys alone, or with the module's as well.
void TestConfig::writeCommonOnly()
{
    QFETCH(bool, commonOnly);
    Installation installation;
    installation.createSchema(4);
    installation.addRow(QStringLiteral("common"), BOXID, QStringLiteral("box-17"));
    installation.addRow(QStringLiteral("Deskhand"), QStringLiteral("CUSTOM"), QStringLiteral("mine"));
    installation.closeDb();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("written.ini"));
    writeIni(path, { { "Other/KEEP", "theirs" } });
    // The child writes to this path and prints writeConfigFile's result. VX_TST_COMMON_ONLY is
    // only tested for presence, so its value does not matter.
    QMap<QString, QString> extra { { QStringLiteral("VX_TST_WRITE_INI"), path } };
    if (commonOnly)
        extra.insert(QStringLiteral("VX_TST_COMMON_ONLY"), QStringLiteral("1"));

    const Installation::Run run = installation.run(QStringLiteral("Deskhand"), {}, extra);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.lines.contains(QStringLiteral("written 1")));
    QCOMPARE(iniValue(path, QStringLiteral("Other/KEEP")), QStringLiteral("theirs"));
    QCOMPARE(iniValue(path, QStringLiteral("common/BOXID")), QStringLiteral("box-17"));
    QCOMPARE(iniValue(path, QStringLiteral("common/MQTT_PORT")), QStringLiteral("1883"));
    const QString none = QStringLiteral("<none>");
    QCOMPARE(iniValue(path, QStringLiteral("Deskhand/LOGLEVEL")),
             commonOnly ? none : QStringLiteral("NOTICE"));
    QCOMPARE(iniValue(path, QStringLiteral("Deskhand/CUSTOM")), commonOnly ? none : QStringLiteral("mine"));
    // LOGLEVEL is a module key, so it never appears under common in either mode.
    QCOMPARE(iniValue(path, QStringLiteral("common/LOGLEVEL")), none);
}

void TestConfig::relocation()
{
    // SERVER is stored both under the module and under common, a non-common CUSTOM sits under
    // common, and another tool's module also holds SERVER.
    Installation installation;
    installation.createSchema(4);
    installation.addRow(QStringLiteral("Deskhand"), SERVER, QStringLiteral("module-server"));
    installation.addRow(QStringLiteral("common"), SERVER, QStringLiteral("common-server"));
    installation.addRow(QStringLiteral("common"), QStringLiteral("CUSTOM"), QStringLiteral("stray"));
    installation.addRow(QStringLiteral("Startup"), SERVER, QStringLiteral("other-tool"));
    installation.closeDb();

    const QString call = QStringLiteral("getString(SERVER)");
    // Two starts: the second must reach the same result over what the first one left.
    for (int start = 0; start < 2; ++start) {
        const Installation::Run run = installation.run(QStringLiteral("Deskhand"), { call });
        // The common row wins. The getter returns its value, the module's copy is removed, and the
        // common row keeps its old date, so it was not rewritten.
        QCOMPARE(run.result(call), QStringLiteral("common-server"));
        QVERIFY(!installation.row(QStringLiteral("Deskhand"), SERVER).exists);
        QCOMPARE(installation.row(QStringLiteral("common"), SERVER).lastModified, QStringLiteral("old"));
        // A non-common key found under "common" is saved under the module, at every start again.
        QCOMPARE(installation.row(QStringLiteral("Deskhand"), QStringLiteral("CUSTOM")).value,
                 QStringLiteral("stray"));
        QCOMPARE(run.count(QStringLiteral("Added missing setting CUSTOM = stray")), 1);
        // Another tool's module row is never touched.
        QCOMPARE(installation.row(QStringLiteral("Startup"), SERVER).value, QStringLiteral("other-tool"));
        installation.closeDb();
    }
}

void TestConfig::importPrecedence_data()
{
    // Each import file in the data root sets common/SERVER to its own name, so the result names
    // the winner: master.conf over vxDeskhand_local.conf over vxDeskhand.conf. Another tool's file
    // is not read, and the database value stays.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");
    QTest::newRow("tool file only") << QStringList({ "vxDeskhand.conf" })
                                    << QStringLiteral("vxDeskhand.conf");
    QTest::newRow("local over tool file") << QStringList({ "vxDeskhand.conf", "vxDeskhand_local.conf" })
                                          << QStringLiteral("vxDeskhand_local.conf");
    QTest::newRow("master over all") << QStringList(
        { "vxDeskhand.conf", "vxDeskhand_local.conf", "master.conf" })
                                     << QStringLiteral("master.conf");
    QTest::newRow("master over local")
        << QStringList({ "master.conf", "vxDeskhand_local.conf" }) << QStringLiteral("master.conf");
    QTest::newRow("another tool's file") << QStringList({ "vxStartup.conf" }) << QStringLiteral("from-db");
}

void TestConfig::importPrecedence()
{
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    Installation installation;
    installation.createSchema(4);
    installation.addRow(QStringLiteral("common"), SERVER, QStringLiteral("from-db"));
    installation.closeDb();
    for (const QString &file : files)
        writeIni(installation.file(file), { { "common/SERVER", file } });

    const QString call = QStringLiteral("getString(SERVER)");
    const Installation::Run run = installation.run(QStringLiteral("Deskhand"), { call });
    QCOMPARE(run.result(call), expected);
    QCOMPARE(installation.row(QStringLiteral("common"), SERVER).value, expected);
    // Every file this tool read is deleted after the import, the ones that lost too; only the
    // other tool's file is left.
    for (const QString &file : files)
        QCOMPARE(QFile::exists(installation.file(file)), file.startsWith(QLatin1String("vxStartup")));
}

void TestConfig::importGroups()
{
    Installation installation;
    // Top-level keys go to the module, [common] goes to common and the module's own group goes to
    // the module. Another module's group and the module's name in other case are ignored, and the
    // file is deleted anyway.
    writeIni(installation.file(QStringLiteral("vxDeskhand.conf")),
             { { "TOPLEVEL", "top" },
               { "common/MQTT_HOST", "broker" },
               { "Startup/FOREIGN", "no" },
               { "Deskhand/OWN", "yes" },
               { "deskhand/CASE", "no" } });
    QCOMPARE(installation.run(QStringLiteral("Deskhand")).exitCode, 0);
    QCOMPARE(installation.row(QStringLiteral("Deskhand"), QStringLiteral("TOPLEVEL")).value,
             QStringLiteral("top"));
    QCOMPARE(installation.row(QStringLiteral("common"), MQTT_HOST).value, QStringLiteral("broker"));
    QCOMPARE(installation.row(QStringLiteral("Deskhand"), QStringLiteral("OWN")).value,
             QStringLiteral("yes"));
    QVERIFY(!installation.row(QStringLiteral("Deskhand"), QStringLiteral("FOREIGN")).exists);
    QVERIFY(!installation.row(QStringLiteral("Startup"), QStringLiteral("FOREIGN")).exists);
    QVERIFY(!installation.row(QStringLiteral("Deskhand"), QStringLiteral("CASE")).exists);
    QVERIFY(!QFile::exists(installation.file(QStringLiteral("vxDeskhand.conf"))));
}

void TestConfig::importFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("rootOnly");
    // Rows "module/key=value" that the import leaves in config.db; none when it is kept unread.
    QTest::addColumn<QStringList>("rows");
    // Why the file is kept unread; empty when its values are taken and it is deleted.
    QTest::addColumn<QString>("reason");

    // The import that the good cases expect: SERVER=imported under [common].
    const QString server = QStringLiteral("[common]\nSERVER=imported\n");
    // A broken section header line is skipped, and the keys on both sides of it still import.
    QTest::newRow("stray section line")
        << QByteArray("[common]\nSERVER=imported\n[notes\n[Deskhand]\nOWN=yes\n") << false
        << QStringList({ "common/SERVER=imported", "Deskhand/OWN=yes" }) << QString();
    // A comma is kept as part of the value, quoted or not; the quotes themselves are dropped.
    QTest::newRow("unquoted comma") << QByteArray("[common]\nSERVER=cms1.example,cms2.example\n") << false
                                    << QStringList({ "common/SERVER=cms1.example,cms2.example" })
                                    << QString();
    QTest::newRow("quoted comma") << QByteArray("[common]\nSERVER=\"cms1.example,cms2.example\"\n") << false
                                  << QStringList({ "common/SERVER=cms1.example,cms2.example" }) << QString();
    // The explicit length 10 keeps the NUL and what follows, where building from a char pointer
    // would stop at the NUL.
    QTest::newRow("NUL byte") << (server.toUtf8() + QByteArray("OTHER=x\0y\n", 10)) << false << QStringList()
                              << QStringLiteral("it holds a NUL byte, so it is not text");
    QTest::newRow("UTF-16 with byte-order mark")
        << utf16(server, true) << false << QStringList() << QStringLiteral("it is UTF-16 text, not UTF-8");
    // Without a byte-order mark, UTF-16 shows only through its NUL bytes, so the reason differs
    // from the row above.
    QTest::newRow("UTF-16 without byte-order mark")
        << utf16(server, false) << false << QStringList()
        << QStringLiteral("it holds a NUL byte, so it is not text");
    // Written as 0600 after a root run, then read by a child running as another user, which cannot
    // open it.
    QTest::newRow("root's file, 0600") << server.toUtf8() << true << QStringList()
                                       << QStringLiteral("it cannot be opened (Permission denied)");
    QTest::newRow("UTF-8 beyond ASCII")
        << QByteArray("[common]\nSERVER=caf\xc3\xa9 cr\xc3\xa8me\n") << false
        << QStringList({ QStringLiteral("common/SERVER=caf\u00e9 cr\u00e8me") }) << QString();
    // The bytes sit in a top-level key's value, which the tool reads.
    QTest::newRow("Latin-1 bytes") << QByteArray("TKEY=caf\xe9 cr\xe8me\n") << false << QStringList()
                                   << QStringLiteral("it is not valid UTF-8 text");
    QTest::newRow("encoded surrogate") << QByteArray("[common]\nSERVER=\xed\xa0\x80\n") << false
                                       << QStringList() << QStringLiteral("it is not valid UTF-8 text");
    QTest::newRow("truncated sequence") << QByteArray("[common]\nSERVER=imported\xe2\x82\n") << false
                                        << QStringList() << QStringLiteral("it is not valid UTF-8 text");
    // A comment makes up the size.
    const auto sized = [&server](qsizetype size) {
        // The head is the 25 bytes of the SERVER text plus ';', which opens a comment. 'x' filler
        // and a final newline bring the file to exactly size bytes, so the first row is 16777216
        // bytes and the next one byte more.
        const QByteArray head = server.toUtf8() + ';';
        return head + QByteArray(size - head.size() - 1, 'x') + '\n';
    };
    QTest::newRow("16 MiB") << sized(16 * 1024 * 1024) << false << QStringList({ "common/SERVER=imported" })
                            << QString();
    QTest::newRow("16 MiB and one byte") << sized(16 * 1024 * 1024 + 1) << false << QStringList()
                                         << QStringLiteral("it is larger than 16 MiB");
    // Invalid bytes in a group the tool does not read do not stop the import.
    QTest::newRow("another group not UTF-8") << QByteArray("[Deskhand]\nCASE_B=ok\n[Player]\nname=caf\xe9\n")
                                             << false << QStringList({ "Deskhand/CASE_B=ok" }) << QString();
}

void TestConfig::importFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, rootOnly);
    QFETCH(QStringList, rows);
    QFETCH(QString, reason);
    // Only root can make a file another user cannot read and then run the child as that user.
    if (rootOnly && geteuid() != 0)
        QSKIP("needs root to read as another user");
    Installation installation;
    // A first start creates the database, so the import run meets an existing one and the dump
    // taken next records its state.
    QCOMPARE(installation.run(QStringLiteral("Deskhand")).exitCode, 0);
    if (rootOnly)
        QVERIFY(openToNobody(installation));
    const QStringList before = installation.dump();
    installation.closeDb();
    const QString path = installation.file(QStringLiteral("vxDeskhand.conf"));
    QVERIFY(TestSupport::writeFile(path, content));
    if (rootOnly)
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));

    // For the root-only row, the wrapper from TestSupport::dropPrivileges runs the child as
    // another user.
    const Installation::Run run = installation.run(QStringLiteral("Deskhand"), {}, {},
                                                   rootOnly ? TestSupport::dropPrivileges() : QStringList());
    QCOMPARE(run.exitCode, 0);
    const QStringList warnings = run.messages(QStringLiteral("config")).filter(QStringLiteral("warning:"));
    if (reason.isEmpty()) {
        QCOMPARE(warnings, QStringList());
        QVERIFY(!QFile::exists(path));
        // Each expected row is given as "module/key=value": "common/SERVER=imported" is checked as
        // the value of key SERVER under module common.
        for (const QString &expected : rows) {
            const QString module = expected.section(QLatin1Char('/'), 0, 0);
            const QString key = expected.section(QLatin1Char('/'), 1).section(QLatin1Char('='), 0, 0);
            QCOMPARE(installation.row(module, key).value, expected.section(QLatin1Char('='), 1));
        }
        return;
    }
    // A kept file gives exactly one warning naming it and the reason, and neither the file nor the
    // database changes.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.at(0).startsWith(QLatin1String("warning: Keeping config file '")),
             qPrintable(warnings.at(0)));
    QVERIFY2(warnings.at(0).endsWith(QStringLiteral("vxDeskhand.conf' unread: ") + reason),
             qPrintable(warnings.at(0)));
    QCOMPARE(TestSupport::fileContent(path), content);
    QCOMPARE(installation.dump(), before);
}

void TestConfig::importEncoding_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("imported");

    const QByteArray server = "[common]\nSERVER=d.example\n";
    // Each row puts bytes that are not UTF-8 into a different place of otherwise plain text;
    // imported is true where the INI reader ignores that place.
    QTest::newRow("';' comment") << "; Konfiguration f\xfcr Box\n" + server << true;
    QTest::newRow("'#' line") << "# Konfiguration f\xfcr Box\n" + server << true;
    QTest::newRow("indented comment") << QByteArray("[common]\n  ; f\xfcr Box\nSERVER=d.example\n") << true;
    QTest::newRow("comment after a value") << QByteArray("[common]\nSERVER=d.example ; f\xfcr Box\n") << true;
    // server.mid(9) drops the 9 characters of "[common]\n", so the SERVER line stays in the
    // [common] group opened above the stray line.
    QTest::newRow("line without '='") << "[common]\nf\xfcr Box\n" + server.mid(9) << true;
    QTest::newRow("after a section's ']'") << QByteArray("[common] f\xfcr Box\nSERVER=d.example\n") << true;
    QTest::newRow("value") << server + "PROXY=f\xfcr.example\n" << false;
    QTest::newRow("';' inside quotes") << QByteArray("[common]\nSERVER=\"d.example;f\xfcr\"\n") << false;
    QTest::newRow("key") << server + "F\xdcR=x\n" << false;
    // A section the tool does not read, and another group's keys and values, are passed over like
    // comments.
    QTest::newRow("section name") << server + "[f\xfcr]\nKEY=x\n" << true;
    QTest::newRow("another group's value") << server + "[Player]\nname=caf\xe9\n" << true;
    QTest::newRow("another module's key") << server + "[Startup]\nF\xdcR=x\n" << true;
    QTest::newRow("top-level key") << "T\xdcR=x\n" + server << false;
    // The reader drops an unknown backslash escape together with the byte behind it, so the value
    // still reads d.example.
    QTest::newRow("unknown escape, dropped by the reader")
        << QByteArray("[common]\nSERVER=d.example\\\xfc\n") << true;
}

// Bytes that are not UTF-8 where the INI reader ignores them alter nothing: the file is imported
// and deleted. In a key or a value they would be altered, and the file stays unread.
void TestConfig::importEncoding()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, imported);
    Installation installation;
    const QString path = installation.file(QStringLiteral("master.conf"));
    QVERIFY(TestSupport::writeFile(path, content));

    const Installation::Run run = installation.run(QStringLiteral("Deskhand"));
    QCOMPARE(run.exitCode, 0);
    const QStringList warnings
        = run.messages(QStringLiteral("config")).filter(QStringLiteral("warning: Keeping"));
    if (imported) {
        QCOMPARE(warnings, QStringList());
        QCOMPARE(installation.row(QStringLiteral("common"), SERVER).value, QStringLiteral("d.example"));
        QVERIFY(!QFile::exists(path));
        return;
    }
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.at(0).endsWith(QStringLiteral("master.conf' unread: it is not valid UTF-8 text")),
             qPrintable(warnings.at(0)));
    // Nothing is taken from a file that stays unread, so SERVER keeps its empty default.
    QCOMPARE(installation.row(QStringLiteral("common"), SERVER).value, QString());
    QCOMPARE(TestSupport::fileContent(path), content);
}

void TestConfig::importGroupNames_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("read");

    QTest::newRow("common") << "common" << true;
    QTest::newRow("the module") << "Deskhand" << true;
    QTest::newRow("Common") << "Common" << false;
    QTest::newRow("COMMON") << "COMMON" << false;
    QTest::newRow("the module in lower case") << "deskhand" << false;
}

// Group names are compared as they are written: only "common" and the module's own name count.
void TestConfig::importGroupNames()
{
    QFETCH(QString, group);
    QFETCH(bool, read);
    Installation installation;
    QVERIFY(TestSupport::writeFile(installation.file(QStringLiteral("vxDeskhand.conf")),
                                   QStringLiteral("[%1]\nMQTT_HOST=broker\n").arg(group).toUtf8()));
    QCOMPARE(installation.run(QStringLiteral("Deskhand")).exitCode, 0);
    // MQTT_HOST is imported only when the group is spelt exactly "common" or exactly as the
    // module; otherwise it keeps the default 127.0.0.1.
    QCOMPARE(installation.row(QStringLiteral("common"), MQTT_HOST).value,
             read ? QStringLiteral("broker") : QStringLiteral("127.0.0.1"));
}

// One key that config.db refuses: none of the save's rows, nor the relocation, stay.
void TestConfig::failedSaveWritesNothing()
{
    Installation installation;
    // The CHECK makes config.db refuse any row whose value is 'refused', so exactly one of the
    // imported keys fails.
    installation.createSchema(4, QStringLiteral("CHECK (value IS NOT 'refused')"));
    installation.addRow(QStringLiteral("common"), SERVER, QStringLiteral("common-server"));
    // A common key also stored under the module, so the save includes relocating it as well.
    installation.addRow(QStringLiteral("Deskhand"), SERVER, QStringLiteral("module-server"));
    installation.addRow(QStringLiteral("Deskhand"), LOGLEVEL, QStringLiteral("NOTICE"));
    const QStringList before = installation.dump();
    installation.closeDb();
    const QString path = installation.file(QStringLiteral("vxDeskhand.conf"));
    // ACCEPTED and REFUSED are top-level keys, so both become module rows.
    writeIni(path, { { "common/MQTT_HOST", "imported" }, { "ACCEPTED", "yes" }, { "REFUSED", "refused" } });

    const Installation::Run run = installation.run(QStringLiteral("Deskhand"), { "getString(MQTT_HOST)" });
    QCOMPARE(run.exitCode, 0);
    // The run still uses the imported value in memory, though none of it reaches the database.
    QCOMPARE(run.result("getString(MQTT_HOST)"), QStringLiteral("imported"));
    QCOMPARE(run.messages(QStringLiteral("config")).filter(QStringLiteral("critical:")),
             QStringList({ "critical: Unable to save config to db" }));
    const QStringList refused
        = run.messages(QStringLiteral("config")).filter(QStringLiteral("Error inserting"));
    QCOMPARE(refused.size(), 1);
    QVERIFY2(refused.at(0).startsWith(QLatin1String("warning: Error inserting REFUSED = refused, ")),
             qPrintable(refused.at(0)));
    // ACCEPTED is logged as added before the failure rolls back the whole save.
    QCOMPARE(run.count(QStringLiteral("Added missing setting ACCEPTED = yes")), 1);
    QCOMPARE(installation.dump(), before);
    // The import file stays for the next start, since its values were not saved.
    QVERIFY(QFile::exists(path));
}

void TestConfig::incompleteSettingsTable_data()
{
    QTest::addColumn<QString>("columns");
    QTest::addColumn<bool>("import");
    QTest::addColumn<bool>("saved");
    // columns lists what the narrowed table keeps. Without type, the save fails even with nothing
    // imported; without synced, it fails only when a new value has to be written.
    QTest::newRow("no type column") << "key, value, moduleKey, lastmodifieddate, synced" << false << false;
    QTest::newRow("no synced column, nothing to write")
        << "key, value, type, moduleKey, lastmodifieddate" << false << true;
    QTest::newRow("no synced column, a new value")
        << "key, value, type, moduleKey, lastmodifieddate" << true << false;
}

// Statements that cannot be prepared are reported once, and the save writes nothing.
void TestConfig::incompleteSettingsTable()
{
    QFETCH(QString, columns);
    QFETCH(bool, import);
    QFETCH(bool, saved);
    Installation installation;
    QCOMPARE(installation.run(QStringLiteral("Deskhand")).exitCode, 0);
    // A copy of the first start's rows with only the listed columns replaces the settings table
    // under the same name.
    QVERIFY(installation.exec(QStringLiteral("CREATE TABLE narrow AS SELECT %1 FROM settings").arg(columns)));
    QVERIFY(installation.exec(QStringLiteral("DROP TABLE settings")));
    QVERIFY(installation.exec(QStringLiteral("ALTER TABLE narrow RENAME TO settings")));
    const QStringList before = installation.dump();
    installation.closeDb();
    const QString path = installation.file(QStringLiteral("vxDeskhand.conf"));
    if (import)
        writeIni(path, { { "common/SERVER", "imported" } });

    const Installation::Run run = installation.run(QStringLiteral("Deskhand"));
    QCOMPARE(run.exitCode, 0);
    const QStringList messages = run.messages(QStringLiteral("config"));
    QCOMPARE(messages.filter(QStringLiteral("critical:")),
             saved ? QStringList() : QStringList({ "critical: Unable to save config to db" }));
    const QStringList warnings = messages.filter(QStringLiteral("warning:"));
    QCOMPARE(warnings.size(), saved ? 0 : 1);
    if (!saved)
        QVERIFY2(warnings.at(0).startsWith(
                     QLatin1String("warning: Could not prepare statements to save config to db: ")),
                 qPrintable(warnings.at(0)));
    QCOMPARE(installation.dump(), before);
    // The import file exists afterwards exactly when one was written, since every case that
    // imports fails its save and keeps the file.
    QCOMPARE(QFile::exists(path), import);
}

void TestConfig::booleanRows_data()
{
    // Type 2 rows are boolean: imported 1 and 0 are stored as true and false. A row counts as
    // updated whenever the imported text differs from the stored text, so 1 over true rewrites the
    // row although it stays true, and 1 over 1 does not. Other text is stored as given, and a type
    // 0 row keeps 1 as 1.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("imported");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("updated");
    QTest::newRow("1 over true") << 2 << "true"
                                 << "1"
                                 << "true" << true;
    QTest::newRow("0 over true") << 2 << "true"
                                 << "0"
                                 << "false" << true;
    QTest::newRow("true over true") << 2 << "true"
                                    << "true"
                                    << "true" << false;
    QTest::newRow("1 over 1") << 2 << "1"
                              << "1"
                              << "1" << false;
    QTest::newRow("other text") << 2 << "true"
                                << "yes"
                                << "yes" << true;
    QTest::newRow("not a boolean row") << 0 << "true"
                                       << "1"
                                       << "1" << true;
}

void TestConfig::booleanRows()
{
    QFETCH(int, type);
    QFETCH(QString, stored);
    QFETCH(QString, imported);
    QFETCH(QString, expected);
    QFETCH(bool, updated);
    Installation installation;
    installation.createSchema(4);
    installation.addRow(QStringLiteral("Deskhand"), QStringLiteral("FLAG"), stored, type);
    installation.closeDb();
    // FLAG is a top-level key of master.conf, so it lands on the module's row.
    writeIni(installation.file(QStringLiteral("master.conf")), { { "FLAG", imported } });

    // One millisecond back, so a date written in the same millisecond as this reading still counts
    // as not earlier.
    const QDateTime started = QDateTime::currentDateTimeUtc().addMSecs(-1);
    QCOMPARE(installation.run(QStringLiteral("Deskhand")).exitCode, 0);
    const Row row = installation.row(QStringLiteral("Deskhand"), QStringLiteral("FLAG"));
    QCOMPARE(row.value, expected);
    // Only an updated row is marked unsynced; an untouched one keeps synced 1 and its old date.
    QCOMPARE(row.synced, updated ? 0 : 1);
    if (!updated) {
        QCOMPARE(row.lastModified, QStringLiteral("old"));
        return;
    }
    // An updated row's date is in UTC with milliseconds and a trailing Z, 24 characters in all.
    QVERIFY2(row.lastModified.endsWith(QLatin1Char('Z')), qPrintable(row.lastModified));
    const QDateTime modified = QDateTime::fromString(row.lastModified, Qt::ISODateWithMs);
    QVERIFY(modified.isValid());
    QVERIFY(modified >= started);
    QCOMPARE(row.lastModified.size(), QStringLiteral("2024-01-02T08:00:00.000Z").size());
}

void TestConfig::upgradeToUtc()
{
    Installation installation;
    // A version 3 database with a date of each kind, under another module so the tool's own rows
    // do not mix in.
    installation.createSchema(3);
    const QMap<QString, QString> rows = { { "EMPTY", "" },
                                          { "GARBAGE", "not a date" },
                                          { "LOCAL", "2024-01-02T10:00:00.000" },
                                          { "UTC", "2024-01-02T10:00:00.000Z" },
                                          { "OFFSET", "2024-01-02T10:00:00.000+05:00" } };
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it)
        installation.addRow(QStringLiteral("Other"), it.key(), QStringLiteral("v"), 0, it.value());
    installation.closeDb();

    // EET-2 is two hours east of UTC all year.
    const Installation::Run run = installation.run(QStringLiteral("Deskhand"), {},
                                                   { { QStringLiteral("TZ"), QStringLiteral("EET-2") } });
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(installation.scalar(QStringLiteral("SELECT ver FROM version")).toInt(), 4);
    // Empty and unreadable dates stay as they are. A date without a zone is read as local time, so
    // 10:00 under EET-2 becomes 08:00 with Z; one with Z is kept; one at +05:00 becomes 05:00 with
    // Z.
    QCOMPARE(installation.row(QStringLiteral("Other"), QStringLiteral("EMPTY")).lastModified, QString());
    QCOMPARE(installation.row(QStringLiteral("Other"), QStringLiteral("GARBAGE")).lastModified,
             QStringLiteral("not a date"));
    QCOMPARE(installation.row(QStringLiteral("Other"), QStringLiteral("LOCAL")).lastModified,
             QStringLiteral("2024-01-02T08:00:00.000Z"));
    QCOMPARE(installation.row(QStringLiteral("Other"), QStringLiteral("UTC")).lastModified,
             QStringLiteral("2024-01-02T10:00:00.000Z"));
    QCOMPARE(installation.row(QStringLiteral("Other"), QStringLiteral("OFFSET")).lastModified,
             QStringLiteral("2024-01-02T05:00:00.000Z"));
    QVERIFY(run.messages(QStringLiteral("sqliteDb"))
                .contains("info: Updating config database from version 3 to 4."));
}

// A config.db this user cannot write: read it, save and mirror nothing, keep the import file.
void TestConfig::readOnlyDatabase()
{
    Installation installation;
    installation.createSchema(4);
    installation.addRow(QStringLiteral("common"), BOXID, QStringLiteral("box-1"));
    installation.closeDb();
    writeIni(installation.file(QStringLiteral("master.conf")), { { "common/SERVER", "imported" } });
    // 0x4444 is read-only for owner, user, group and others.
    QVERIFY(QFile::setPermissions(installation.dbPath(), QFile::Permissions(0x4444)));
    // As root, the child drops to uid 65534 via VX_TST_DROP_ROOT, because root would ignore the
    // mode, so the files are handed to that user first. Run without root, chown fails, but the
    // mode already denies writing.
    QVERIFY(openToNobody(installation) || geteuid() != 0);
    const QStringList before = installation.dump();
    installation.closeDb();

    const Installation::Run run = installation.run(QStringLiteral("Deskhand"), { "getString(SERVER)" },
                                                   { { "VX_TST_DROP_ROOT", "1" } });
    QCOMPARE(run.exitCode, 0);
    // The import is still read into memory, so the getter returns it, while the database and the
    // import file stay as they were and no fallback is written.
    QCOMPARE(run.result("getString(SERVER)"), QStringLiteral("imported"));
    QCOMPARE(run.messages(QStringLiteral("sqliteDb")).filter(QStringLiteral("warning:")),
             QStringList({ "warning: config.db is not writable" }));
    QCOMPARE(run.messages(QStringLiteral("config")).filter(QStringLiteral("critical:")),
             QStringList({ "critical: Won't save settings to non-writeable database" }));
    QCOMPARE(installation.dump(), before);
    QVERIFY(QFile::exists(installation.file(QStringLiteral("master.conf"))));
    QVERIFY(!QFile::exists(installation.fallbackPath()));
}

void TestConfig::unreadableDatabase_data()
{
    QTest::addColumn<bool>("withFallback");
    QTest::addColumn<QString>("critical");
    QTest::addColumn<QString>("server");
    // Without fallback.ini, SERVER comes back empty with a critical error; with it, the fallback's
    // value is used.
    QTest::newRow("no fallback.ini") << false
                                     << "critical: Critical error! Reading fallback did not work either."
                                     << "";
    QTest::newRow("fallback.ini")
        << true
        << "critical: Using config settings from fallback.ini. Tools may not work as "
           "expected."
        << "fallback-server";
}

// A directory where config.db should be: the driver cannot open it.
void TestConfig::unreadableDatabase()
{
    QFETCH(bool, withFallback);
    QFETCH(QString, critical);
    QFETCH(QString, server);
    Installation installation;
    QVERIFY(QDir().mkpath(installation.dbPath()));
    QByteArray fallbackBefore;
    if (withFallback) {
        writeIni(installation.fallbackPath(),
                 { { "common/SERVER", "fallback-server" }, { "common/BOXID", "box-1" } });
        // 0600 beforehand, so the check at the end shows the mode set to 0644 while the content is
        // left byte for byte.
        QVERIFY(QFile::setPermissions(installation.fallbackPath(), QFile::ReadOwner | QFile::WriteOwner));
        QFile file(installation.fallbackPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        fallbackBefore = file.readAll();
    }
    writeIni(installation.file(QStringLiteral("master.conf")), { { "common/SERVER", "imported" } });

    const QString call = QStringLiteral("getString(SERVER)");
    const Installation::Run run = installation.run(QStringLiteral("Deskhand"), { call, "getInt(MQTT_PORT)" });
    QCOMPARE(run.result(call), server);
    // MQTT_PORT still gives its built-in 1883 in both cases.
    QCOMPARE(run.result("getInt(MQTT_PORT)"), QStringLiteral("1883"));
    QCOMPARE(run.messages(QStringLiteral("config")).filter(QStringLiteral("critical:")),
             QStringList({ critical }));
    QStringList dbMessages = run.messages(QStringLiteral("sqliteDb"));
    // Exactly two database warnings: the failed open and the file found unreadable.
    QCOMPARE(dbMessages.size(), 2);
    QVERIFY(dbMessages.at(0).startsWith(QLatin1String("warning: Could not open config.db: ")));
    QCOMPARE(dbMessages.at(1), QStringLiteral("warning: config.db is not readable"));
    // Without the database the import file is neither read nor removed.
    QVERIFY(QFile::exists(installation.file(QStringLiteral("master.conf"))));
    QCOMPARE(QFile::exists(installation.fallbackPath()), withFallback);
    if (withFallback) {
        QFile file(installation.fallbackPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), fallbackBefore);
        QVERIFY((QFile::permissions(installation.fallbackPath()) & 0x0fff) == 0x644);
    }
}

void TestConfig::plantedLink_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("dangling");
    QTest::addColumn<QStringList>("dbMessages");
    QTest::addColumn<QStringList>("criticals");
    // refused is what sqliteDb logs when config.db is a planted link; a planted fallback.ini logs
    // nothing there and raises no critical.
    const QStringList refused { "warning: config.db is not writable", "warning: config.db is not readable" };
    const QStringList noFallback { "critical: Critical error! Reading fallback did not work either." };
    QTest::newRow("config.db") << "config.db" << false << refused << noFallback;
    QTest::newRow("config.db dangling") << "config.db" << true << refused << noFallback;
    QTest::newRow("fallback.ini") << "fallback.ini" << false << QStringList() << QStringList();
    QTest::newRow("fallback.ini dangling") << "fallback.ini" << true << QStringList() << QStringList();
}

// A member of users replaces config.db or fallback.ini by a link to an administrator-only file
// (or a link to nothing in an administrator-only directory). A linked config.db counts as one
// that cannot be opened; a linked fallback.ini reads as empty and the mirror leaves it alone, also
// with the box id set. Nothing behind the link is read, repaired, written or created.
void TestConfig::plantedLink()
{
    QFETCH(QString, name);
    QFETCH(bool, dangling);
    QFETCH(QStringList, dbMessages);
    QFETCH(QStringList, criticals);
    // Planting as another user and checking the outcome needs root.
    if (geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    Installation installation;
    const QString dbDir = installation.dataRoot() + QStringLiteral("/db");
    // 0x7755 on the parent lets the other user reach the tree, and only the db directory is opened
    // to users.
    QVERIFY(
        QFile::setPermissions(installation.dataRoot() + QStringLiteral("/.."), QFile::Permissions(0x7755)));
    QVERIFY(TestSupport::openToUsers(dbDir));
    writeIni(installation.file(QStringLiteral("master.conf")), { { "common/BOXID", "box-1" } });
    QTemporaryDir outsideRoot;
    // Settings text, so that reading through the link would show in the values.
    TestSupport::OutsideTarget outside(outsideRoot.filePath(QStringLiteral("secret")),
                                       TestSupport::OutsideTarget::File, "[common]\nSERVER=secret\n");
    QVERIFY(outside.isValid());
    // A dangling link points at a name in outsideRoot that does not exist, so following it would
    // create the file; the check below shows it never appears.
    const QString target = dangling ? outsideRoot.filePath(QStringLiteral("created")) : outside.path();
    const QString planted = dbDir + QLatin1Char('/') + name;
    QVERIFY(TestSupport::runAsHostileMember(QStringLiteral("ln -s '%1' '%2'").arg(target, planted)));

    const QString call = QStringLiteral("getString(BOXID)");
    const Installation::Run run
        = installation.run(QStringLiteral("Deskhand"), { call, QStringLiteral("getString(SERVER)") });
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.messages(QStringLiteral("sqliteDb")).filter(QStringLiteral("warning:")), dbMessages);
    QCOMPARE(run.messages(QStringLiteral("config")).filter(QStringLiteral("critical:")), criticals);
    QCOMPARE(outside.changes(), QString());
    QVERIFY(!QFileInfo::exists(outsideRoot.filePath(QStringLiteral("created"))));
    QVERIFY(QFileInfo(planted).isSymLink());
    QCOMPARE(run.result(QStringLiteral("getString(SERVER)")), QString());
    // The database that did open took the import; a refused one left it in place.
    QCOMPARE(run.result(call), dbMessages.isEmpty() ? QStringLiteral("box-1") : QStringLiteral("init"));
}

void TestConfig::plantedObject_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("plant");
    // A warning the config messages must hold; empty for none.
    QTest::addColumn<QString>("warning");
    // plant is a shell command with %1 for the path. A plain open of a FIFO would wait for a
    // writer, and the sparse file takes no space yet is far over the size limit.
    QTest::newRow("FIFO at an import file") << "vxDeskhand.conf"
                                            << "mkfifo '%1'" << QString();
    QTest::newRow("FIFO at the journal") << "db/config.db-journal"
                                         << "mkfifo '%1'" << QString();
    QTest::newRow("1 TiB sparse import file") << "master.conf"
                                              << "truncate -s 1T '%1'"
                                              << "master.conf' unread: it is larger than 16 MiB";
}

// What a member of users plants where a settings file or SQLite's journal goes must not hold
// the tool: it ends as without the plant, and the plant stays unread.
void TestConfig::plantedObject()
{
    QFETCH(QString, name);
    QFETCH(QString, plant);
    QFETCH(QString, warning);
    if (geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    Installation installation;
    QVERIFY(openDataTreeToUsers(installation));
    // A database with pages: SQLite then opens a journal it finds to see whether it is hot.
    QCOMPARE(installation.run(QStringLiteral("Deskhand")).exitCode, 0);
    const QString planted = installation.file(name);
    QVERIFY(TestSupport::runAsHostileMember(plant.arg(planted)));
    const QFileInfo before(planted);

    const Installation::Run run = installation.run(QStringLiteral("Deskhand"), { "getString(BOXID)" });
    QCOMPARE(run.exitCode, 0);
    // Nothing is imported in these cases, so the box id stays the default "init".
    QCOMPARE(run.result(QStringLiteral("getString(BOXID)")), QStringLiteral("init"));
    const QStringList warnings = run.messages(QStringLiteral("config")).filter(QStringLiteral("unread"));
    QCOMPARE(warnings.size(), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty())
        QVERIFY2(warnings.first().endsWith(warning), qPrintable(warnings.first()));
    const QFileInfo after(planted);
    QVERIFY(after.exists());
    // The plant is left unchanged: same size and, where it was a FIFO, still a FIFO.
    QCOMPARE(after.size(), before.size());
    QCOMPARE(isFifo(planted), plant.startsWith(QLatin1String("mkfifo")));
}

// Another process holds fallback.ini's lock file: the mirror waits a bounded time, then skips the
// write with a warning, and the tool goes on.
void TestConfig::heldFallbackLock()
{
    if (geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    Installation installation;
    QVERIFY(openDataTreeToUsers(installation));
    writeIni(installation.file(QStringLiteral("master.conf")), { { "common/BOXID", "box-1" } });
    QProcess holder;
    QStringList command = TestSupport::hostileMember();
    // flock holds the lock file for as long as sleep runs. "ready" is printed once the lock is
    // taken, and the test waits for that line before it starts the child.
    command << QStringLiteral("flock") << installation.fallbackPath() + QStringLiteral(".lock")
            << QStringLiteral("sh") << QStringLiteral("-c") << QStringLiteral("echo ready; exec sleep 60");
    TestSupport::endWithParent(holder);
    holder.start(command.takeFirst(), command);
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("ready"));

    const Installation::Run run = installation.run(QStringLiteral("Deskhand"), { "getString(BOXID)" });
    // Killed only after the child has ended, so the lock is held for the child's whole run.
    holder.kill();
    holder.waitForFinished();
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.result(QStringLiteral("getString(BOXID)")), QStringLiteral("box-1"));
    QCOMPARE(installation.row(QStringLiteral("common"), BOXID).value, QStringLiteral("box-1"));
    const QStringList warnings
        = run.messages(QStringLiteral("config")).filter(QStringLiteral("Could not lock"));
    // The wait is bounded at 500 ms; the database still takes the import, and only fallback.ini is
    // not written.
    QCOMPARE(warnings,
             QStringList({ QStringLiteral("warning: Could not lock '%1' within 500 ms, so it is not written")
                               .arg(installation.fallbackPath()) }));
    QVERIFY(!QFile::exists(installation.fallbackPath()));
}

void TestConfig::fallbackInvalidBytes_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("server");
    // The warnings on config files, "%1" standing for fallback.ini's path in the layout's form, "%2"
    // for its native path.
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<bool>("mirrored");
    // Bytes that stand in the file afterwards as they stood before.
    QTest::addColumn<QByteArray>("kept");

    // The tool's own group with a value it writes back; the bytes that are not UTF-8 follow in
    // other places.
    const QByteArray mine = "[common]\nSERVER=mine\n";
    // The same row for three modules, each of which must pass another group's bytes through.
    for (const char *module : { "Deskhand", "Startup", "Pictor" }) {
        // The other group's lines must reappear byte for byte, followed by an empty line.
        QTest::addRow("%s: another group's value", module)
            << module << mine + "[Player]\nname=caf\xe9\n"
            << "mine" << QStringList() << true << QByteArray("[Player]\nname=caf\xe9\n\n");
    }
    QTest::newRow("another group's key")
        << "Deskhand" << mine + "[Player]\nn\xe4me=x\n"
        << "mine" << QStringList() << true << QByteArray("[Player]\nn\xe4me=x\n\n");
    QTest::newRow("another group's name")
        << "Deskhand" << mine + "[Pl\xe4yer]\nname=x\n"
        << "mine" << QStringList() << true << QByteArray("[Pl\xe4yer]\nname=x\n\n");
    // A [common] key the tool has no setting for: only that key is left out, with a warning, and
    // the mirror writes its bytes back.
    QTest::newRow("a key of common the tool does not hold")
        << "Deskhand" << mine + "OTHER=caf\xe9\n"
        << "mine"
        << QStringList({ "warning: Leaving out keys of config file '%1' that are not valid UTF-8 text: "
                         "common/OTHER" })
        << true << QByteArray("\nOTHER=caf\xe9\n");
    // The tool's own SERVER with such a value: it is not read, so SERVER is empty, and the mirror
    // leaves the whole file untouched rather than change that value.
    QTest::newRow("a value the tool writes")
        << "Deskhand" << QByteArray("[common]\nSERVER=caf\xe9\n") << ""
        << QStringList({ "warning: Leaving out keys of config file '%1' that are not valid UTF-8 text: "
                         "common/SERVER",
                         "warning: Not writing config file '%2', which stays as it is: it would change keys "
                         "or values that are not valid UTF-8 text" })
        << false << QByteArray("[common]\nSERVER=caf\xe9\n");
    // Text the INI reader does not take at all is kept whole, by the mirror too.
    const QByteArray utf16("\xff\xfe[\0c\0]\0\n\0", 10);
    // Explicit lengths, 10 and 20 bytes, because both texts hold NUL bytes at which construction
    // from a char pointer would stop.
    const QByteArray nul("[common]\nSERVER=a\0b\n", 20);
    for (const auto &[name, text, reason] :
         { std::tuple("UTF-16 text", utf16, "it is UTF-16 text, not UTF-8"),
           std::tuple("a NUL byte", nul, "it holds a NUL byte, so it is not text") }) {
        // Text the reader rejects whole gives two warnings, one for not reading the file and one
        // for not writing it, and the file stays byte for byte.
        QTest::newRow(name) << "Deskhand" << text << ""
                            << QStringList(
                                   { QStringLiteral("warning: Keeping config file '%1' unread: ") + reason,
                                     QStringLiteral("warning: Not writing config file '%2', which "
                                                    "stays as it is: ")
                                         + reason })
                            << false << text;
    }
}

// Another program's bytes that are not UTF-8 in fallback.ini keep out of the tool's settings only the
// keys they stand in; the mirror writes the tool's groups and gives every such byte back.
void TestConfig::fallbackInvalidBytes()
{
    QFETCH(QString, module);
    QFETCH(QByteArray, content);
    QFETCH(QString, server);
    QFETCH(QStringList, warnings);
    QFETCH(bool, mirrored);
    QFETCH(QByteArray, kept);
    Installation installation;
    // master.conf sets a box id that is mirrored, so the mirror is attempted in every row.
    writeIni(installation.file(QStringLiteral("master.conf")), { { "common/BOXID", "box-1" } });
    const QString fallback = installation.fallbackPath();
    QVERIFY(TestSupport::writeFile(fallback, content));

    const Installation::Run run = installation.run(module, { "getString(SERVER)" });
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.result(QStringLiteral("getString(SERVER)")), server);
    QStringList expected;
    // %1 becomes the data root followed by the fallback path with backslashes, and %2 becomes the
    // path as the test builds it.
    for (const QString &warning : std::as_const(warnings))
        expected.append(
            QString(warning)
                .replace(QStringLiteral("%1"), installation.dataRoot() + QStringLiteral("\\db\\fallback.ini"))
                .replace(QStringLiteral("%2"), fallback));
    QCOMPARE(run.messages(QStringLiteral("config"))
                 .filter(QStringLiteral("warning:"))
                 .filter(QStringLiteral("config file")),
             expected);
    const QByteArray after = TestSupport::fileContent(fallback);
    // The kept bytes are checked first, for mirrored and unmirrored rows alike.
    QVERIFY2(after.contains(kept), after.constData());
    if (!mirrored) {
        QCOMPARE(after, content);
        return;
    }
    QCOMPARE(iniValue(fallback, QStringLiteral("common/BOXID")), QStringLiteral("box-1"));
    QCOMPARE(iniValue(fallback, module + QStringLiteral("/LOGLEVEL")), QStringLiteral("NOTICE"));
}

// The lines of a lock file as Qt writes them, for the process pid running program.
QByteArray lockFileText(qint64 pid, const QString &program,
                        const QByteArray &bootId = QSysInfo::bootUniqueId())
{
    // Pid, program name, host name, machine id and boot id, one per line; callers change the pid,
    // the program or the boot id to make a lock look ended, reused or from an earlier boot.
    return QByteArray::number(pid) + '\n' + program.toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8()
        + '\n' + QSysInfo::machineUniqueId() + '\n' + bootId + '\n';
}

bool makeOld(const QString &path)
{
    // Sets both access and modification times an hour back; AT_SYMLINK_NOFOLLOW makes it act on a
    // link itself rather than on its target.
    const struct timespec hourAgo = { QDateTime::currentSecsSinceEpoch() - 3600, 0 };
    const struct timespec times[2] = { hourAgo, hourAgo };
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool existsAsIs(const QString &path)
{
    // lstat, so a dangling link, a FIFO or a directory at the name all count as existing.
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

void TestConfig::fallbackLockFile_data()
{
    // The live lock carries this test's own pid and program name, so it names a running process.
    // 99999999 serves as the pid of no running process, and "other host" names another host, so
    // its pid cannot be checked here.
    QTest::addColumn<QString>("plant");
    QTest::addColumn<bool>("written");
    QTest::newRow("held by a live process") << "live" << false;
    QTest::newRow("its process has ended") << "ended" << true;
    QTest::newRow("its pid runs another program now") << "reused" << true;
    QTest::newRow("made before this boot") << "rebooted" << true;
    QTest::newRow("another host's, with a pid unknown here") << "other host" << false;
    QTest::newRow("unchanged for over 30 s") << "old" << true;
    QTest::newRow("a second link to another file, old") << "hard link" << false;
    QTest::newRow("a link to another file") << "link" << false;
    QTest::newRow("a FIFO") << "fifo" << false;
    QTest::newRow("a directory") << "directory" << false;
}

// What stands at fallback.ini's lock file when the tool mirrors its settings: a lock that Qt's rules
// call stale is taken over and the file written; a live lock, or anything that is no regular file
// of one link, keeps the write from happening, with the warning, and stays as it was.
void TestConfig::fallbackLockFile()
{
    QFETCH(QString, plant);
    QFETCH(bool, written);
    Installation installation;
    writeIni(installation.file(QStringLiteral("master.conf")), { { "common/BOXID", "box-1" } });
    const QString lock = installation.fallbackPath() + QStringLiteral(".lock");
    // other is aged an hour and must stay untouched, so the link rows show that nothing was
    // written through the lock's name.
    const QString other = installation.file(QStringLiteral("other"));
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const qint64 pid = QCoreApplication::applicationPid();
    QVERIFY(TestSupport::writeFile(other, "[common]\nSERVER=other\n") && makeOld(other));
    if (plant == QLatin1String("live"))
        QVERIFY(TestSupport::writeFile(lock, lockFileText(pid, self)));
    else if (plant == QLatin1String("ended"))
        QVERIFY(TestSupport::writeFile(lock, lockFileText(99999999, self)));
    else if (plant == QLatin1String("reused"))
        QVERIFY(TestSupport::writeFile(lock, lockFileText(pid, QStringLiteral("another"))));
    else if (plant == QLatin1String("rebooted"))
        QVERIFY(TestSupport::writeFile(lock, lockFileText(pid, self, "an earlier boot")));
    else if (plant == QLatin1String("other host"))
        QVERIFY(TestSupport::writeFile(lock, "99999999\nprogram\nelsewhere\nanother machine\nboot\n"));
    else if (plant == QLatin1String("old"))
        QVERIFY(TestSupport::writeFile(lock, QByteArray()) && makeOld(lock));
    else if (plant == QLatin1String("hard link"))
        QVERIFY(::link(QFile::encodeName(other).constData(), QFile::encodeName(lock).constData()) == 0);
    else if (plant == QLatin1String("link"))
        QVERIFY(QFile::link(other, lock));
    else if (plant == QLatin1String("fifo"))
        QVERIFY(::mkfifo(QFile::encodeName(lock).constData(), 0666) == 0);
    else
        QVERIFY(QDir().mkdir(lock));

    const Installation::Run run = installation.run(QStringLiteral("Deskhand"), { "getString(BOXID)" });
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.result(QStringLiteral("getString(BOXID)")), QStringLiteral("box-1"));
    QCOMPARE(run.messages(QStringLiteral("config")).filter(QStringLiteral("Could not lock")).size(),
             written ? 0 : 1);
    // fallback.ini exists exactly when the lock was taken, and the lock's name is left as planted
    // exactly when it was not.
    QCOMPARE(QFile::exists(installation.fallbackPath()), written);
    QCOMPARE(existsAsIs(lock), !written);
    QCOMPARE(TestSupport::fileContent(other), QByteArray("[common]\nSERVER=other\n"));
    // Still over 3500 s old, so not even its modification time was touched.
    QCOMPARE(QFileInfo(other).lastModified().secsTo(QDateTime::currentDateTime()) >= 3500, true);
}

// A member of users exchanges the db directory with a link to a directory of its own, as fast as
// it can, while the tool starts, run after run: the lock file and fallback.ini are made and removed
// in the db directory only, nothing comes or goes in the member's directory, and its FIFO under
// the lock file's name holds no start.
void TestConfig::swappedDbDirectory()
{
    if (geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    Installation installation;
    QVERIFY(openDataTreeToUsers(installation));
    writeIni(installation.file(QStringLiteral("master.conf")), { { "common/BOXID", "box-1" } });
    QCOMPARE(installation.run(QStringLiteral("Deskhand")).exitCode, 0);
    // The member's own directory beside the data root, owned by uid and gid 65534.
    const QString own = installation.dataRoot() + QStringLiteral("/../members");
    QVERIFY(QDir().mkdir(own) && ::chown(QFile::encodeName(own).constData(), 65534, 65534) == 0);
    const QString db = installation.file(QStringLiteral("db"));
    const QString planted = db + QStringLiteral(".planted");
    // The member plants a FIFO under the lock file's name, a file with known content, and
    // db.planted as a link to its directory.
    QVERIFY(TestSupport::runAsHostileMember(
        QStringLiteral("mkfifo '%1/fallback.ini.lock' && printf 'mine\\n' > '%1/kept' && ln -s '%1' '%2'")
            .arg(own, planted)));
    const QStringList before = QDir(own).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    constexpr int runs = 20;
    for (int run = 1; run <= runs; ++run) {
        // Each run starts with the real directory under its name; NameSwapper then exchanges the
        // two names while the child runs.
        QVERIFY(realDirectoryBack(db, planted));
        TestSupport::NameSwapper swapper(db, planted);
        QVERIFY(swapper.start());
        const Installation::Run result = installation.run(QStringLiteral("Deskhand"), { "getString(BOXID)" });
        QVERIFY2(result.exitCode == 0, qPrintable(QStringLiteral("run %1 did not end").arg(run)));
        // After every run the member's directory lists the same entries, its file is unchanged and
        // the FIFO is still a FIFO.
        QCOMPARE(QDir(own).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before);
        QCOMPARE(TestSupport::fileContent(own + QStringLiteral("/kept")), QByteArray("mine\n"));
        QVERIFY(isFifo(own + QStringLiteral("/fallback.ini.lock")));
    }
}

// A member of users exchanges the db directory with a link to an administrator-only directory in a
// loop while first starts write the database: every journal SQLite removes is the db directory's
// own, never the file of that name in the other directory.
void TestConfig::journalRemovedInTreeOnly()
{
    if (geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    Installation installation;
    QVERIFY(openDataTreeToUsers(installation));
    QTemporaryDir outsideRoot;
    TestSupport::OutsideTarget outside(outsideRoot.filePath(QStringLiteral("config.db-journal")),
                                       TestSupport::OutsideTarget::File);
    QVERIFY(outside.isValid());
    // 0711 lets others pass through outsideRoot but not list it.
    QVERIFY(::chmod(QFile::encodeName(outsideRoot.path()).constData(), 0711) == 0);
    const QString db = installation.file(QStringLiteral("db"));
    const QString planted = db + QStringLiteral(".planted");
    QVERIFY(QDir().mkpath(db));
    QVERIFY(
        TestSupport::runAsHostileMember(QStringLiteral("ln -s '%1' '%2'").arg(outsideRoot.path(), planted)));
    constexpr int runs = 20;
    for (int run = 1; run <= runs; ++run) {
        QVERIFY(realDirectoryBack(db, planted));
        // A first start every time: the settings go into a new database in one transaction.
        QFile::remove(installation.file(QStringLiteral("db/config.db")));
        TestSupport::NameSwapper swapper(db, planted);
        QVERIFY(swapper.start());
        const Installation::Run result = installation.run(QStringLiteral("Deskhand"));
        QVERIFY2(result.exitCode == 0, qPrintable(QStringLiteral("run %1 did not end").arg(run)));
        // The outside file named like the journal must show no change after any run.
        QVERIFY2(outside.changes().isEmpty(),
                 qPrintable(QStringLiteral("run %1: %2").arg(run).arg(outside.changes())));
    }
}

void TestConfig::hardLinkedFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("database");
    QTest::addColumn<QStringList>("dbWarnings");
    // A database that cannot be opened leaves the import file for a later start.
    QTest::addColumn<QString>("boxId");
    // boxId is "init" where the planted name keeps the database from being used, and "box-1" where
    // the import still reaches it.
    const QStringList refused { "warning: config.db is not writable", "warning: config.db is not readable" };
    QTest::newRow("config.db") << "db/config.db" << true << refused << "init";
    QTest::newRow("fallback.ini") << "db/fallback.ini" << false << QStringList() << "box-1";
    QTest::newRow("import file") << "vxDeskhand.conf" << false << QStringList() << "box-1";
    // A journal that cannot be opened leaves the database unreadable.
    QTest::newRow("rollback journal") << "db/config.db-journal" << true << QStringList() << "init";
    QTest::newRow("write-ahead log") << "db/config.db-wal" << true << QStringList() << "init";
}

// Where the kernel lets anyone hard-link a file they cannot read, a member of users links an
// administrator-only file in under one of the tools' names: nothing of it is read, written,
// repaired or granted, and the tool runs as without it.
void TestConfig::hardLinkedFile()
{
    QFETCH(QString, name);
    QFETCH(bool, database);
    QFETCH(QStringList, dbWarnings);
    QFETCH(QString, boxId);
    if (geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    // With fs.protected_hardlinks at 0 the kernel lets a user hard-link a file it does not own;
    // the case is skipped where the setting cannot be changed.
    const TestSupport::KernelSetting anyHardLink(QStringLiteral("fs.protected_hardlinks"), "0");
    if (!anyHardLink.isSet())
        QSKIP("fs.protected_hardlinks cannot be changed here");
    Installation installation;
    QVERIFY(openDataTreeToUsers(installation));
    // SQLite looks for a journal beside a database with pages only.
    if (name.startsWith(QLatin1String("db/config.db-")))
        QCOMPARE(installation.run(QStringLiteral("Deskhand")).exitCode, 0);
    writeIni(installation.file(QStringLiteral("master.conf")), { { "common/BOXID", "box-1" } });
    // Beside the data root, on its file system: a hard link cannot cross one.
    const QString outsideDir = installation.dataRoot() + QStringLiteral("/../outside");
    QVERIFY(QDir().mkpath(outsideDir));
    // 0x7711 gives owner and user read, write and execute and gives group and others execute only,
    // so others can reach the file by name but cannot list the directory.
    QVERIFY(QFile::setPermissions(outsideDir, QFile::Permissions(0x7711)));
    // An SQLite file for the database names and settings text for the others, so that reading it
    // would show in the results.
    TestSupport::OutsideTarget outside(outsideDir + QStringLiteral("/secret"),
                                       TestSupport::OutsideTarget::File,
                                       database ? foreignDatabase() : "[common]\nSERVER=secret\n");
    QVERIFY(outside.isValid());
    const QString planted = installation.file(name);
    QVERIFY(TestSupport::runAsHostileMember(QStringLiteral("ln '%1' '%2'").arg(outside.path(), planted)));

    const Installation::Run run
        = installation.run(QStringLiteral("Deskhand"), { "getString(SERVER)", "getString(BOXID)" });
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(outside.changes(), QString());
    // SERVER stays empty, so none of the linked file's text reached the settings.
    QCOMPARE(run.result(QStringLiteral("getString(SERVER)")), QString());
    QCOMPARE(run.result(QStringLiteral("getString(BOXID)")), boxId);
    QCOMPARE(run.messages(QStringLiteral("sqliteDb")).filter(QStringLiteral("warning:")), dbWarnings);
}

void TestConfig::plantedModeBits_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<uint>("replaced");
    // replaced is the mode afterwards: only the read and write bits of the planted mode survive,
    // so 06777 gives 0666 and 01744 gives 0644.
    QTest::newRow("set-uid, set-gid, executable") << "06777" << 0666u;
    QTest::newRow("sticky, executable by its owner") << "01744" << 0644u;
    QTest::newRow("group-writable") << "0664" << 0664u;
    QTest::newRow("writable by everyone") << "0666" << 0666u;
}

// A member of users writes a fallback.ini of its own with the bits it likes: the mirror's file is
// the administrator's and takes over only the read and write bits.
void TestConfig::plantedModeBits()
{
    QFETCH(QString, mode);
    QFETCH(uint, replaced);
    if (geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    Installation installation;
    QVERIFY(openDataTreeToUsers(installation));
    writeIni(installation.file(QStringLiteral("master.conf")), { { "common/BOXID", "box-1" } });
    const QString fallback = installation.fallbackPath();
    QVERIFY(TestSupport::runAsHostileMember(
        QStringLiteral("printf '[Other]\\nKEEP=theirs\\n' > '%1' && chmod %2 '%1'").arg(fallback, mode)));

    QCOMPARE(installation.run(QStringLiteral("Deskhand")).exitCode, 0);
    struct stat after = {};
    QCOMPARE(::lstat(QFile::encodeName(fallback).constData(), &after), 0);
    // Afterwards the file belongs to root, not to the member that made it.
    QCOMPARE(after.st_uid, uid_t(0));
    QCOMPARE(uint(after.st_mode & 07777), replaced);
    QCOMPARE(iniValue(fallback, QStringLiteral("common/BOXID")), QStringLiteral("box-1"));
    QCOMPARE(iniValue(fallback, QStringLiteral("Other/KEEP")), QStringLiteral("theirs"));
}

void TestConfig::racedName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("database");
    // What the other name holds: a link to an administrator-only file, or a FIFO.
    QTest::addColumn<bool>("fifo");
    QTest::newRow("import file, link") << "vxDeskhand.conf" << false << false;
    QTest::newRow("import file, FIFO") << "vxDeskhand.conf" << false << true;
    QTest::newRow("fallback.ini, link") << "db/fallback.ini" << false << false;
    QTest::newRow("fallback.ini, FIFO") << "db/fallback.ini" << false << true;
    QTest::newRow("config.db, link") << "db/config.db" << true << false;
}

// A member of users swaps one of the tools' names with a link to an administrator-only file, or
// with a FIFO, as fast as the kernel lets it, while the tool starts, run after run: whenever the
// tool opens the name it gets one of the two objects as it was at that moment, never the link's
// target, and it never waits on the FIFO.
void TestConfig::racedName()
{
    QFETCH(QString, name);
    QFETCH(bool, database);
    QFETCH(bool, fifo);
    if (geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    Installation installation;
    QVERIFY(openDataTreeToUsers(installation));
    QTemporaryDir outsideRoot;
    TestSupport::OutsideTarget outside(outsideRoot.filePath(QStringLiteral("secret")),
                                       TestSupport::OutsideTarget::File,
                                       database ? foreignDatabase() : "[common]\nSECRET=secret\n");
    QVERIFY(outside.isValid());
    const QString real = installation.file(name);
    const QString other = real + QStringLiteral(".planted");
    // Put back before every run: the swap may have ended either way round, and the tool deletes
    // an import file it has taken.
    const QString restore
        = QStringLiteral("if [ -f '%2' ] && [ ! -L '%2' ]; then mv -f '%2' '%1'; fi; rm -f '%2'; %3; "
                         "[ -f '%1' ] && [ ! -L '%1' ] || { rm -f '%1'; %4; }")
              .arg(real, other,
                   fifo ? QStringLiteral("mkfifo '%1'").arg(other)
                        : QStringLiteral("ln -s '%1' '%2'").arg(outside.path(), other),
                   database ? QStringLiteral("false")
                            : QStringLiteral("printf '[common]\\nMQTT_HOST=planted\\n' > '%1'").arg(real));
    const QString secret = QStringLiteral("getString(SECRET)");
    constexpr int runs = 25;
    for (int run = 1; run <= runs; ++run) {
        // The database case needs an existing config.db, which one plain start makes.
        if (database && run == 1)
            QCOMPARE(installation.run(QStringLiteral("Deskhand")).exitCode, 0);
        // Run as the member: a regular file found under the planted name is moved back to the real
        // name, and the planted name is remade as a FIFO or link. If the real name is then not a
        // regular file, it is rewritten with import text; for config.db the script fails instead,
        // which fails the run.
        QVERIFY(TestSupport::runAsHostileMember(restore));
        TestSupport::NameSwapper swapper(real, other);
        QVERIFY(swapper.start());
        const Installation::Run result = installation.run(QStringLiteral("Deskhand"), { secret });
        QVERIFY2(result.exitCode == 0, qPrintable(QStringLiteral("run %1 did not end").arg(run)));
        QVERIFY2(outside.changes().isEmpty(),
                 qPrintable(QStringLiteral("run %1: %2").arg(run).arg(outside.changes())));
        // Reading through the link's target would make getString(SECRET) return "secret".
        QVERIFY2(result.result(secret) != QLatin1String("secret"),
                 qPrintable(QStringLiteral("run %1 read the secret").arg(run)));
    }
}

void TestConfig::badInput_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("critical");
    // critical lists each critical line as "category critical: text", in order; an import file of
    // random bytes logs none.
    QTest::newRow("config.db of random bytes")
        << "random"
        << QStringList({ "sqliteDb critical: Could not create version table for db config",
                         "sqliteDb critical: Error checking/updating database version of db: config.",
                         "config critical: Could not (re-)load settings from config" });
    QTest::newRow("settings table missing columns")
        << "columns" << QStringList({ "config critical: Unable to save config to db" });
    QTest::newRow("import file of random bytes") << "import" << QStringList();
}

void TestConfig::badInput()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, critical);
    Installation installation;
    writeIni(installation.fallbackPath(), { { "common/SERVER", "fallback-server" } });
    // The fixed seed gives the same 4096 bytes on every run; fillRange fills them as 1024 32-bit
    // words.
    QRandomGenerator random(42);
    QByteArray noise(4096, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    if (setup == QLatin1String("random")) {
        QFile file(installation.dbPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(noise);
    } else if (setup == QLatin1String("columns")) {
        installation.exec(QStringLiteral("CREATE TABLE settings (key TEXT, value TEXT, moduleKey TEXT)"));
        installation.exec(QStringLiteral("CREATE TABLE version (ver INTEGER)"));
        installation.exec(QStringLiteral("INSERT INTO version (ver) VALUES (4)"));
        installation.exec(QStringLiteral("INSERT INTO settings VALUES ('SERVER', 'db-server', 'common')"));
        installation.closeDb();
    } else {
        QFile file(installation.file(QStringLiteral("master.conf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(noise);
    }
    // A valid import file in every case, to show whether the run takes it or keeps it.
    writeIni(installation.file(QStringLiteral("vxDeskhand.conf")), { { "common/MQTT_HOST", "imported" } });
    const QStringList before = setup == QLatin1String("columns") ? installation.dump() : QStringList();
    installation.closeDb();

    const Installation::Run run = installation.run(QStringLiteral("Deskhand"), { "getString(SERVER)" });
    QCOMPARE(run.exitCode, 0);
    QStringList criticals = run.lines.filter(QStringLiteral(" critical: "));
    // Drops the "msg " prefix, so each line compares as "category critical: text".
    for (QString &line : criticals)
        line.remove(0, 4);
    QCOMPARE(criticals, critical);
    if (setup == QLatin1String("random")) {
        // The unreadable database is left byte for byte, the fallback's value is used, and the
        // import file is kept.
        QCOMPARE(run.result("getString(SERVER)"), QStringLiteral("fallback-server"));
        QFile file(installation.dbPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), noise);
        QVERIFY(QFile::exists(installation.file(QStringLiteral("vxDeskhand.conf"))));
    } else if (setup == QLatin1String("columns")) {
        QCOMPARE(run.result("getString(SERVER)"), QStringLiteral("db-server"));
        QCOMPARE(installation.dump(), before);
        // The save was rolled back, so the import file stays for the next start.
        QVERIFY(QFile::exists(installation.file(QStringLiteral("vxDeskhand.conf"))));
    } else {
        QCOMPARE(run.result("getString(SERVER)"), QStringLiteral("fallback-server"));
        QCOMPARE(installation.row(QStringLiteral("common"), MQTT_HOST).value, QStringLiteral("imported"));
        QCOMPARE(installation.row(QStringLiteral("common"), SERVER).value, QStringLiteral("fallback-server"));
        // The new database takes fallback.ini's SERVER and the import's MQTT_HOST with no extra
        // row: 23 in all.
        QCOMPARE(installation.scalar(QStringLiteral("SELECT count(*) FROM settings")).toInt(), 23);
        QCOMPARE(run.count(QStringLiteral("' unread: it holds a NUL byte, so it is not text")), 1);
        // Its values were not taken, so it stays; the file whose values were saved goes.
        QCOMPARE(TestSupport::fileContent(installation.file(QStringLiteral("master.conf"))), noise);
        QVERIFY(!QFile::exists(installation.file(QStringLiteral("vxDeskhand.conf"))));
    }
}

void TestConfig::hostileKeysAndValues()
{
    Installation installation;
    // The key and value hold quotes and SQL text; they must be stored and read back as plain text.
    const QString key = QStringLiteral("KEY'; DROP TABLE settings; --");
    const QString value = QStringLiteral("it's \"quoted\"'); DELETE FROM settings WHERE ('1'='1");
    {
        QSettings ini(installation.file(QStringLiteral("master.conf")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Deskhand/") + key, value);
        ini.setValue(QStringLiteral("common/SERVER"), value);
    }
    const Installation::Run run
        = installation.run(QStringLiteral("Deskhand"), { QStringLiteral("getString(common,SERVER)") });
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(installation.row(QStringLiteral("Deskhand"), key).value, value);
    QCOMPARE(installation.row(QStringLiteral("common"), SERVER).value, value);
    // 24 rows: the 23 defaults plus the new module key.
    QCOMPARE(installation.scalar(QStringLiteral("SELECT count(*) FROM settings")).toInt(), 24);
    QCOMPARE(run.result(QStringLiteral("getString(common,SERVER)")), value);
}

void TestConfig::passwordsNotLogged()
{
    Installation installation;
    installation.createSchema(4);
    installation.addRow(QStringLiteral("common"), PROXY_PASS, QStringLiteral("old-secret"));
    installation.closeDb();
    writeIni(installation.file(QStringLiteral("master.conf")),
             { { "common/PROXY_PASS", "new-secret" }, { "common/WEBPROXY_PASS", "web-secret" } });
    const Installation::Run run = installation.run(QStringLiteral("Deskhand"));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(installation.row(QStringLiteral("common"), PROXY_PASS).value, QStringLiteral("new-secret"));
    QCOMPARE(installation.row(QStringLiteral("common"), WEBPROXY_PASS).value, QStringLiteral("web-secret"));
    // No output line holds "secret", which covers the old, new and web values; both keys appear
    // masked as ******** in the update, addition and read messages.
    QCOMPARE(run.count(QStringLiteral("secret")), 0);
    QCOMPARE(run.count(QStringLiteral("Updated config setting PROXY_PASS = ********")), 1);
    QCOMPARE(run.count(QStringLiteral("Added missing setting WEBPROXY_PASS = ********")), 1);
    QCOMPARE(run.count(QStringLiteral("Reading common setting PROXY_PASS, value ********")), 1);
}

void TestConfig::getters_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("warning");
    // unknown is the warning for a key with neither a row nor a default; result is the printed
    // form of the return value.
    const QString unknown = QStringLiteral("warning: Trying to get unknown setting '%1'");
    // A missing int gives -1, but 0 when the tool's own module is named; both warn.
    QTest::newRow("getInt missing") << "getInt(DOWNLOAD_LIMIT)"
                                    << "-1" << unknown.arg(DOWNLOAD_LIMIT);
    QTest::newRow("getInt own module missing") << "getInt(Deskhand,DOWNLOAD_LIMIT)"
                                               << "0" << unknown.arg(DOWNLOAD_LIMIT);
    QTest::newRow("getInt stored text") << "getInt(MQTT_PORT)"
                                        << "1883"
                                        << "";
    // The stored "12abc" is not a whole number, so getInt gives 0, with no warning.
    QTest::newRow("getInt not a number") << "getInt(NUMBER)"
                                         << "0"
                                         << "";
    QTest::newRow("getBool default text") << "getBool(HTTPS)"
                                          << "true"
                                          << "";
    // FaLsE reads as false, while no reads as true.
    QTest::newRow("getBool FaLsE") << "getBool(FLAG_FALSE)"
                                   << "false"
                                   << "";
    QTest::newRow("getBool no") << "getBool(FLAG_NO)"
                                << "true"
                                << "";
    QTest::newRow("getBool missing") << "getBool(MISSING)"
                                     << "false" << unknown.arg("MISSING");
    QTest::newRow("getString missing") << "getString(MISSING)"
                                       << "" << unknown.arg("MISSING");
    // Lists split at '|': an empty value gives one empty item, "1:"; "a|b|" gives three items with
    // an empty last one; "x||y" gives an empty middle one.
    QTest::newRow("getStringList empty") << "getStringList(LOGRULES)"
                                         << "1:"
                                         << "";
    QTest::newRow("getStringList bars") << "getStringList(LIST)"
                                        << "3:a,b,"
                                        << "";
    QTest::newRow("getStringList missing") << "getStringList(MISSING)"
                                           << "1:" << unknown.arg("MISSING");
    QTest::newRow("getStringList other module") << "getStringList(Other,LIST)"
                                                << "3:x,,y"
                                                << "";
    // A common key asked for under another tool's module is not found there.
    QTest::newRow("getString other tool, common key")
        << "getString(Startup,SERVER)"
        << ""
        << "warning: Trying to get unknown setting 'SERVER' for module 'Startup'";
    // Naming common or the tool's own module both reach the stored common value.
    QTest::newRow("getString common module") << "getString(common,SERVER)"
                                             << "stored-server"
                                             << "";
    QTest::newRow("getString own module") << "getString(Deskhand,SERVER)"
                                          << "stored-server"
                                          << "";
    QTest::newRow("getInt other module") << "getInt(Other,NUMBER)"
                                         << "42"
                                         << "";
    QTest::newRow("getBool other module") << "getBool(Other,FLAG)"
                                          << "true"
                                          << "";
    QTest::newRow("getBool other module missing")
        << "getBool(Other,MISSING)"
        << "false"
        << "warning: Trying to get unknown setting 'MISSING' for module "
           "'Other'";
    // LOGLEVEL "Debug" counts as debug, and box id "INIT" is not uninitialized, while
    // providerDefaults shows that "init" and "system" are.
    QTest::newRow("hasDebugLogLevel Debug") << "hasDebugLogLevel()"
                                            << "true"
                                            << "";
    QTest::newRow("isUninitialized INIT") << "isUninitialized()"
                                          << "false"
                                          << "";
    QTest::newRow("getBoxId") << "getBoxId()"
                              << "INIT"
                              << "";
}

void TestConfig::getters()
{
    QFETCH(QString, call);
    QFETCH(QString, result);
    QFETCH(QString, warning);
    Installation installation;
    installation.createSchema(4);
    installation.addRow(QStringLiteral("common"), SERVER, QStringLiteral("stored-server"));
    installation.addRow(QStringLiteral("common"), MQTT_PORT, QStringLiteral("1883"));
    installation.addRow(QStringLiteral("common"), BOXID, QStringLiteral("INIT"));
    installation.addRow(QStringLiteral("Deskhand"), LOGLEVEL, QStringLiteral("Debug"));
    installation.addRow(QStringLiteral("Deskhand"), QStringLiteral("NUMBER"), QStringLiteral("12abc"));
    installation.addRow(QStringLiteral("Deskhand"), QStringLiteral("FLAG_FALSE"), QStringLiteral("FaLsE"));
    installation.addRow(QStringLiteral("Deskhand"), QStringLiteral("FLAG_NO"), QStringLiteral("no"));
    installation.addRow(QStringLiteral("Deskhand"), QStringLiteral("LIST"), QStringLiteral("a|b|"));
    installation.addRow(QStringLiteral("Other"), QStringLiteral("LIST"), QStringLiteral("x||y"));
    installation.addRow(QStringLiteral("Other"), QStringLiteral("NUMBER"), QStringLiteral("42"));
    installation.addRow(QStringLiteral("Other"), QStringLiteral("FLAG"), QStringLiteral("1"));
    installation.closeDb();

    const Installation::Run run = installation.run(QStringLiteral("Deskhand"), { call });
    QCOMPARE(run.result(call), result);
    // Only the messages logged during this one call are compared: none, or exactly the expected
    // warning.
    QCOMPARE(run.lines.filter(QStringLiteral("call-msg ")).join(QLatin1Char('\n')),
             warning.isEmpty() ? QString() : QStringLiteral("call-msg ") + warning);
}

void TestConfig::providerDefaults()
{
    Installation installation;
    const QStringList calls = { "hasDebugLogLevel()", "getString(EXTRA)", "getBoxId()", "isUninitialized()" };
    // The provider adds EXTRA and sets LOGLEVEL to DEBUG for a new module; both are then stored as
    // that module's rows.
    const QMap<QString, QString> env = { { "VX_TST_PROVIDER", "LOGLEVEL=DEBUG;EXTRA=added" } };
    const Installation::Run run = installation.run(QStringLiteral("Startup"), calls, env);
    QCOMPARE(run.result("hasDebugLogLevel()"), QStringLiteral("true"));
    QCOMPARE(run.result("getString(EXTRA)"), QStringLiteral("added"));
    QCOMPARE(run.result("getBoxId()"), QStringLiteral("init"));
    QCOMPARE(run.result("isUninitialized()"), QStringLiteral("true"));
    QCOMPARE(installation.row(QStringLiteral("Startup"), LOGLEVEL).value, QStringLiteral("DEBUG"));
    QCOMPARE(installation.row(QStringLiteral("Startup"), QStringLiteral("EXTRA")).value,
             QStringLiteral("added"));
    QCOMPARE(run.count(QStringLiteral("msg config debug: Freeing config")),
             0); // logged after the recorder ends

    // A stored row wins over the provider.
    installation.exec(QStringLiteral("UPDATE settings SET value = 'NOTICE' WHERE key = 'LOGLEVEL'"));
    installation.exec(QStringLiteral("UPDATE settings SET value = 'system' WHERE key = 'BOXID'"));
    installation.closeDb();
    const Installation::Run again = installation.run(QStringLiteral("Startup"), calls, env);
    // The stored NOTICE overrides the provider's DEBUG, and the box id "system" still counts as
    // uninitialized.
    QCOMPARE(again.result("hasDebugLogLevel()"), QStringLiteral("false"));
    QCOMPARE(again.result("isUninitialized()"), QStringLiteral("true"));
}

void TestConfig::secondInitChangesNothing()
{
    Installation installation;
    // A second init for another module adds no rows for it and keeps the first module's values;
    // exactly one output line mentions reloadConfig.
    const Installation::Run run
        = installation.run(QStringLiteral("Deskhand"), { "getString(Deskhand,LOGLEVEL)" },
                           { { "VX_TST_SECOND_MODULE", "Pictor" } });
    QCOMPARE(run.result("getString(Deskhand,LOGLEVEL)"), QStringLiteral("NOTICE"));
    QCOMPARE(installation.scalar(QStringLiteral("SELECT count(*) FROM settings WHERE moduleKey = 'Pictor'"))
                 .toInt(),
             0);
    QCOMPARE(run.count(QStringLiteral("reloadConfig")), 1);
}

void TestConfig::gettersFromThreads()
{
    Installation installation;
    // A database holding only the Other row, so the common values the hammer checks are the
    // defaults that the start fills in.
    installation.createSchema(4);
    installation.addRow(QStringLiteral("Other"), QStringLiteral("KEY"), QStringLiteral("other"));
    installation.closeDb();
    const Installation::Run run
        = installation.run(QStringLiteral("Deskhand"), {}, { { "VX_TST_THREADS", "1" } });
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.lines.contains(QStringLiteral("threads ok")));
}

int main(int argc, char *argv[])
{
    // The same binary serves as test runner and child: with VX_TST_CONFIG_CHILD set it only runs
    // configChild and returns that code.
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(childEnv))
        return configChild();
    TestConfig test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_config.moc"
