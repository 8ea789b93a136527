/*
 * Tests the three settings stores BoxSettings, CommonPresets and OsSettings. The cases cover
 * defaults, the file each one writes, fallback from the user INI to the presets file, and damaged
 * or planted files. They also cover bytes that are not UTF-8, unusable lock files, and other
 * programs rewriting files. All cases share one temporary tree set as VX_INSTALL_ROOT and
 * VX_DATA_ROOT in initTestCase, and init deletes every INI and presets file between cases. Cases
 * that need a fresh process or lowered limits rerun this binary with VX_TST_SETTINGS_CHILD set,
 * and main runs the matching child function instead of the suite. valueOf and setValueOf let data
 * rows reach any store through an enum and an int key.
 */
#include "config/boxsettings.h"
#include "config/commonpresets.h"
#include "config/inicopy.h"
#include "config/ossettings.h"
#include "tests/support/helperprocess.h"
#include "tests/support/hostilemember.h"
#include "tests/support/messagerecorder.h"
#include "tests/support/testsession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set in a child run of this binary: the case that needs a process of its own.
const char *const childEnv = "VX_TST_SETTINGS_CHILD";
// Holds the second data root that the pathsFixed child switches to after its first object.
const char *const secondRootEnv = "VX_TST_SETTINGS_SECOND_ROOT";

// Picks the store in data rows; Q_DECLARE_METATYPE below lets QFETCH carry it.
enum Store { Box, Common, Os };

// Builds a temporary object of the chosen store and casts the int to that store's Key, so one row
// type serves all three.
QVariant valueOf(Store store, int key)
{
    switch (store) {
    case Box:
        return vx::BoxSettings().val(vx::BoxSettings::Key(key));
    case Common:
        return vx::CommonPresets().val(vx::CommonPresets::Key(key));
    case Os:
        return vx::OsSettings().val(vx::OsSettings::Key(key));
    }
    // Reached only for a Store value outside the enum.
    return QVariant();
}

// Each write goes through a temporary object, and the tests read the files right after, relying on
// the temporary's end to have written them.
void setValueOf(Store store, int key, const QVariant &value)
{
    switch (store) {
    case Box:
        vx::BoxSettings().setVal(vx::BoxSettings::Key(key), value);
        return;
    case Common:
        vx::CommonPresets().setVal(vx::CommonPresets::Key(key), value);
        return;
    case Os:
        vx::OsSettings().setVal(vx::OsSettings::Key(key), value);
        return;
    }
}

// Creates parent directories first; a failing QVERIFY here returns from this helper only, not from
// the calling test.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An absent or unreadable file reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QVariant iniValue(const QString &path, const QString &key)
{
    // A plain QSettings reads the file, independent of the stores under test.
    return QSettings(path, QSettings::IniFormat).value(key);
}

// The first settings object fixes the ini directory; a later data root is ignored.
int runPathsFixedChild()
{
    vx::BoxSettings first;
    // The data root changes only after the first object exists, so the second object must still
    // write under the first root.
    qputenv("VX_DATA_ROOT", qgetenv(secondRootEnv));
    vx::BoxSettings second;
    second.setVal(vx::BoxSettings::LanguageLang, QStringLiteral("de_DE"));
    second.sync();
    // Exit 2 flags a sync error; the parent then checks which root holds the file.
    return second.status() == QSettings::NoError ? 0 : 2;
}

// box.ini under the data root the child got from its environment.
QString childIniFile() { return qEnvironmentVariable("VX_DATA_ROOT") + QStringLiteral("/ini/box.ini"); }

bool writeChildFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Truncate, so shorter content leaves no tail of an earlier write.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// A file of the process may grow to 16 KiB at most from the second object on, so its copy of a
// larger box.ini cannot be written: it reads as empty, not as the first object's copy or a part.
int runFailedCopyChild()
{
    ::signal(SIGXFSZ, SIG_IGN);
    // First proves that a small file is read, so a later en_US can only come from the failed copy.
    if (!writeChildFile(childIniFile(), "[Language]\nlang=fr_FR\n")
        || vx::BoxSettings().val(vx::BoxSettings::LanguageLang) != QVariant("fr_FR"))
        return 2;
    // The padding makes the file four times the 16 KiB limit set next.
    const QByteArray large
        = "[Language]\nlang=de_DE\n[Padding]\npadding=" + QByteArray(64 * 1024, 'x') + '\n';
    if (!writeChildFile(childIniFile(), large))
        return 2;
    // Soft limit of 16 KiB on any file this process writes; the hard limit stays unlimited.
    const rlimit limit = { 16 * 1024, RLIM_INFINITY };
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 2;
    // The new object's copy exceeds the limit, so it must read the default, and printing the value
    // lets the parent see what was read.
    const QVariant language = vx::BoxSettings().val(vx::BoxSettings::LanguageLang);
    QTextStream(stdout) << language.toString() << '\n';
    return language == QVariant("en_US") ? 0 : 3;
}

// One settings object's whole life, made, changed and written back, beside a copy of INI text
// as the configuration store reads one.
int runSettingsObjectChild()
{
    // Exit 3 marks either failure; the parent only checks for 0.
    IniCopy copy("[common]\nSERVER=d.example\n");
    if (copy.settings().value(QStringLiteral("common/SERVER")) != QVariant("d.example"))
        return 3;
    {
        vx::BoxSettings box;
        box.setVal(vx::BoxSettings::LanguageLang, QStringLiteral("de_DE"));
        box.sync();
    }
    // A second object must read what the first one wrote before it ended.
    return vx::BoxSettings().val(vx::BoxSettings::LanguageLang) == QVariant("de_DE") ? 0 : 3;
}

// The member of users renames every new directory in dir away and leaves a link to target in its
// place, as fast as it can, until its standard input closes; it then prints how often it did.
const char renameAndLinkLoop[] = "import os,select,sys\n"
                                 "tmp,target=sys.argv[1:3]\n"
                                 "hits=0\n"
                                 "print('ready',flush=True)\n"
                                 "while not select.select([0],[],[],0)[0]:\n"
                                 "    for name in os.listdir(tmp):\n"
                                 "        path=os.path.join(tmp,name)\n"
                                 "        if '.away' in name or os.path.islink(path): continue\n"
                                 "        try:\n"
                                 "            os.rename(path,path+'.away'+str(hits))\n"
                                 "            os.symlink(target,path)\n"
                                 "            hits+=1\n"
                                 "        except OSError: pass\n"
                                 "print(hits,flush=True)\n";

// Another program rewrites a file in place.
bool writeAsOtherProgram(const QString &path, const QByteArray &content)
{
    // The shell's redirection truncates and rewrites the existing file in place, and content and
    // path go as positional arguments, so no quoting applies to them.
    QProcess writer;
    writer.start(QStringLiteral("/bin/sh"),
                 { QStringLiteral("-c"), QStringLiteral("printf '%s' \"$1\" > \"$2\""), QStringLiteral("sh"),
                   QString::fromUtf8(content), path });
    // Waits up to 10 s; a timeout, a crash or a non-zero exit counts as failure.
    return writer.waitForFinished(10000) && writer.exitStatus() == QProcess::NormalExit
        && writer.exitCode() == 0;
}

} // namespace

Q_DECLARE_METATYPE(Store)

class TestVxSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void defaults_data();
    void defaults();
    void writtenFile_data();
    void writtenFile();
    void presetsFallback();
    void removeFallsBack_data();
    void removeFallsBack();
    void saltKeptApart();
    void keyOutsideTable();
    void metaObject_data();
    void metaObject();
    void invokeMethodCalls();
    void badInput_data();
    void badInput();
    void pathsFixedByFirstConstruction();
    void plantedIni_data();
    void plantedIni();
    void invalidBytesKeyByKey_data();
    void invalidBytesKeyByKey();
    void ownChangeOverInvalidBytes_data();
    void ownChangeOverInvalidBytes();
    void unusableLockFile_data();
    void unusableLockFile();
    void plantedModeBits_data();
    void plantedModeBits();
    void syncSeesOtherWriters_data();
    void syncSeesOtherWriters();
    void syncSeesPresetsChange();
    void failedCopyReadsEmpty();
    void privateCopiesInSharedTmp();

private:
    // User INI files live under data/ini, and presets under install/presets, of the roots set in
    // initTestCase.
    QString iniFile(const QString &name) const { return m_root.path() + "/data/ini/" + name; }
    QString presetsFile(const QString &name) const { return m_root.path() + "/install/presets/" + name; }

    // One tree serves the whole run, since the first settings object fixes the paths for the
    // process.
    QTemporaryDir m_root;
};

void TestVxSettings::initTestCase()
{
    QVERIFY(m_root.isValid());
    // Before the first settings object: it fixes the INI paths for this process.
    qputenv("VX_INSTALL_ROOT", QFile::encodeName(m_root.path() + "/install"));
    qputenv("VX_DATA_ROOT", QFile::encodeName(m_root.path() + "/data"));
}

void TestVxSettings::init()
{
    // With all six files gone, a case starts with no user or presets file unless it writes one.
    for (const char *name : { "box.ini", "common.ini", "os.ini" }) {
        QFile::remove(iniFile(name));
        QFile::remove(presetsFile(name));
    }
}

// The default each key reads with no files present; an invalid QVariant means the key has no
// default.
void TestVxSettings::defaults_data()
{
    QTest::addColumn<Store>("store");
    QTest::addColumn<int>("key");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("box volume") << Box << int(vx::BoxSettings::AudioSettingsVolume) << QVariant(100);
    QTest::newRow("box language") << Box << int(vx::BoxSettings::LanguageLang) << QVariant("en_US");
    QTest::newRow("box network mode")
        << Box << int(vx::BoxSettings::NetworkSettingsNetworkMode) << QVariant("OS");
    QTest::newRow("box audio device") << Box << int(vx::BoxSettings::AudioSettingsDevice) << QVariant();
    QTest::newRow("box salt") << Box << int(vx::BoxSettings::SecurityDailyPasswordSalt) << QVariant();
    QTest::newRow("common white-labeled")
        << Common << int(vx::CommonPresets::WhiteLabeled) << QVariant(false);
    QTest::newRow("common salt") << Common << int(vx::CommonPresets::SecurityDailyPasswordSalt) << QVariant();
    QTest::newRow("os password") << Os << int(vx::OsSettings::SystemCanChangePw) << QVariant(false);
    QTest::newRow("os hostname") << Os << int(vx::OsSettings::SystemCanChangeHostname) << QVariant(false);
    QTest::newRow("os network") << Os << int(vx::OsSettings::SystemCanChangeNetworkSettings)
                                << QVariant(false);
    QTest::newRow("os audio") << Os << int(vx::OsSettings::SystemCanChangeAudioSettings) << QVariant(true);
    QTest::newRow("os keyboard") << Os << int(vx::OsSettings::SystemCanChangeKeyboardSettings)
                                 << QVariant(true);
    QTest::newRow("os date and time")
        << Os << int(vx::OsSettings::SystemCanChangeDateTimeSettings) << QVariant(true);
}

void TestVxSettings::defaults()
{
    QFETCH(Store, store);
    QFETCH(int, key);
    QFETCH(QVariant, expected);

    const QVariant value = valueOf(store, key);
    // The type is compared first, so a default of the wrong type, such as a string where the int
    // 100 is expected, fails.
    QCOMPARE(value.metaType(), expected.metaType());
    QCOMPARE(value, expected);
}

// BoxSettings writes its user INI, while CommonPresets and OsSettings write their presets file;
// each row checks the other file is not created.
void TestVxSettings::writtenFile_data()
{
    QTest::addColumn<Store>("store");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("untouched");

    QTest::newRow("box: user scope") << Box << int(vx::BoxSettings::LanguageLang) << "Language/lang"
                                     << iniFile("box.ini") << presetsFile("box.ini");
    QTest::newRow("common: system scope") << Common << int(vx::CommonPresets::WhiteLabeled) << "whiteLabeled"
                                          << presetsFile("common.ini") << iniFile("common.ini");
    QTest::newRow("os: system scope") << Os << int(vx::OsSettings::SystemCanChangePw) << "systemCanChangePw"
                                      << presetsFile("os.ini") << iniFile("os.ini");
}

void TestVxSettings::writtenFile()
{
    QFETCH(Store, store);
    QFETCH(int, key);
    QFETCH(QString, path);
    QFETCH(QString, written);
    QFETCH(QString, untouched);

    setValueOf(store, key, QStringLiteral("written"));
    QCOMPARE(iniValue(written, path), QVariant("written"));
    QVERIFY(!QFile::exists(untouched));
}

// Keys missing from the user INI come from the presets file, writes go to the user INI only, and
// the presets file stays byte for byte the same.
void TestVxSettings::presetsFallback()
{
    const QByteArray presets = "[Language]\nlang=fr_FR\n[AudioSettings]\nvolume=70\n";
    writeFile(presetsFile("box.ini"), presets);
    {
        vx::BoxSettings box;
        QCOMPARE(box.val(vx::BoxSettings::LanguageLang), QVariant("fr_FR"));
        // Read from text, the volume comes as the string "70", not as the int default 100.
        QCOMPARE(box.val(vx::BoxSettings::AudioSettingsVolume), QVariant("70"));
        box.setVal(vx::BoxSettings::LanguageLang, QStringLiteral("de_DE"));
    }
    QCOMPARE(iniValue(iniFile("box.ini"), "Language/lang"), QVariant("de_DE"));
    QCOMPARE(readFile(presetsFile("box.ini")), presets);

    vx::BoxSettings box;
    QCOMPARE(box.val(vx::BoxSettings::LanguageLang), QVariant("de_DE"));
    QCOMPARE(box.val(vx::BoxSettings::AudioSettingsVolume), QVariant("70"));
}

void TestVxSettings::removeFallsBack_data()
{
    QTest::addColumn<QByteArray>("presets");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("presets value") << QByteArray("[Language]\nlang=fr_FR\n") << QVariant("fr_FR");
    QTest::newRow("no presets file") << QByteArray() << QVariant("en_US");
}

// Removing a user value exposes the presets value, or the default when no presets file exists;
// other user keys survive.
void TestVxSettings::removeFallsBack()
{
    QFETCH(QByteArray, presets);
    QFETCH(QVariant, expected);

    if (!presets.isEmpty())
        writeFile(presetsFile("box.ini"), presets);
    writeFile(iniFile("box.ini"), "[Language]\nlang=de_DE\n[AudioSettings]\nvolume=30\n");
    {
        vx::BoxSettings box;
        box.remove(vx::BoxSettings::LanguageLang);
        QCOMPARE(box.val(vx::BoxSettings::LanguageLang), expected);
    }
    QVERIFY(!iniValue(iniFile("box.ini"), "Language/lang").isValid());
    QCOMPARE(iniValue(iniFile("box.ini"), "AudioSettings/volume"), QVariant("30"));
    QCOMPARE(readFile(presetsFile("box.ini")), presets);
    // A fresh object confirms that the removal reached the file.
    QCOMPARE(vx::BoxSettings().val(vx::BoxSettings::LanguageLang), expected);
}

// Both stores have a key at Security/dailyPasswordSalt, and each value must land in its own
// store's file only.
void TestVxSettings::saltKeptApart()
{
    {
        vx::BoxSettings box;
        vx::CommonPresets common;
        box.setVal(vx::BoxSettings::SecurityDailyPasswordSalt, QStringLiteral("box salt"));
        common.setVal(vx::CommonPresets::SecurityDailyPasswordSalt, QStringLiteral("common salt"));
    }
    QCOMPARE(vx::BoxSettings().val(vx::BoxSettings::SecurityDailyPasswordSalt), QVariant("box salt"));
    QCOMPARE(vx::CommonPresets().val(vx::CommonPresets::SecurityDailyPasswordSalt), QVariant("common salt"));
    QCOMPARE(iniValue(iniFile("box.ini"), "Security/dailyPasswordSalt"), QVariant("box salt"));
    QCOMPARE(iniValue(presetsFile("common.ini"), "Security/dailyPasswordSalt"), QVariant("common salt"));
    QVERIFY(!QFile::exists(presetsFile("box.ini")));
    QVERIFY(!QFile::exists(iniFile("common.ini")));
}

// Casting an int that lies outside a store's key table gives an invalid value, writes nothing and
// logs nothing.
void TestVxSettings::keyOutsideTable()
{
    const QByteArray content = "[AudioSettings]\nvolume=30\n\n[Language]\nlang=de_DE\n";
    writeFile(iniFile("box.ini"), content);
    MessageRecorder recorder;
    {
        vx::BoxSettings box;
        const auto outside = vx::BoxSettings::Key(99);
        QVERIFY(!box.val(outside).isValid());
        box.setVal(outside, QStringLiteral("x"));
        // Must not clear the file, as removing an empty path would.
        box.remove(outside);
        QVERIFY(!vx::CommonPresets().val(vx::CommonPresets::Key(2)).isValid());
        QVERIFY(!vx::OsSettings().val(vx::OsSettings::Key(-1)).isValid());
    }
    // The file's bytes and an empty message log show that the out-of-table key touched nothing.
    QCOMPARE(readFile(iniFile("box.ini")), content);
    QCOMPARE(recorder.messages().size(), 0);
}

// Each row lists the store's own invokable methods as the signatures spell the Key type; queued
// calls must use that same spelling.
void TestVxSettings::metaObject_data()
{
    QTest::addColumn<QByteArray>("typeName");
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QByteArrayList>("methods");

    QTest::newRow("box") << QByteArray("vx::BoxSettings*") << QByteArray("vx::BoxSettings")
                         << QByteArrayList { "val(vx::BoxSettings::Key)",
                                             "setVal(vx::BoxSettings::Key,QVariant)",
                                             "remove(vx::BoxSettings::Key)" };
    QTest::newRow("common") << QByteArray("vx::CommonPresets*") << QByteArray("vx::CommonPresets")
                            << QByteArrayList { "val(Key)", "setVal(Key,QVariant)" };
    QTest::newRow("os") << QByteArray("vx::OsSettings*") << QByteArray("vx::OsSettings")
                        << QByteArrayList { "val(OsSettings::Key)", "setVal(OsSettings::Key,QVariant)" };
}

void TestVxSettings::metaObject()
{
    QFETCH(QByteArray, typeName);
    QFETCH(QByteArray, className);
    QFETCH(QByteArrayList, methods);

    const QMetaType type = QMetaType::fromName(typeName);
    QVERIFY(type.isValid());
    const QMetaObject *meta = type.metaObject();
    QVERIFY(meta);
    QCOMPARE(QByteArray(meta->className()), className);
    QCOMPARE(QByteArray(meta->superClass()->className()), QByteArray("QSettings"));
    QCOMPARE(meta->propertyCount(), meta->superClass()->propertyCount());
    QCOMPARE(meta->enumeratorCount(), meta->superClass()->enumeratorCount());

    QByteArrayList own;
    // Methods from methodOffset on are the class's own, and each must be a plain invokable method,
    // not a signal or slot.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        QCOMPARE(method.methodType(), QMetaMethod::Method);
        own << method.methodSignature();
        QCOMPARE(method.parameterNames().value(0), QByteArray("key"));
        if (method.parameterCount() == 2)
            QCOMPARE(method.parameterNames().value(1), QByteArray("value"));
    }
    QCOMPARE(own, methods);

    // newInstance needs an invokable constructor, and the object made must be of the class itself.
    std::unique_ptr<QObject> created(meta->newInstance());
    QVERIFY(created);
    QCOMPARE(QByteArray(created->metaObject()->className()), className);
}

void TestVxSettings::invokeMethodCalls()
{
    vx::BoxSettings box;
    const auto language = vx::BoxSettings::LanguageLang;
    QVERIFY(QMetaObject::invokeMethod(&box, "setVal", Q_ARG(vx::BoxSettings::Key, language),
                                      Q_ARG(QVariant, QStringLiteral("de_DE"))));
    QVariant result;
    QVERIFY(QMetaObject::invokeMethod(&box, "val", Q_RETURN_ARG(QVariant, result),
                                      Q_ARG(vx::BoxSettings::Key, language)));
    QCOMPARE(result, QVariant("de_DE"));
    QVERIFY(QMetaObject::invokeMethod(&box, "remove", Q_ARG(vx::BoxSettings::Key, language)));
    // After remove the default en_US shows, since no presets file exists here.
    QCOMPARE(box.val(language), QVariant("en_US"));

    // Queued calls copy their arguments by the published type names.
    vx::CommonPresets common;
    const auto whiteLabeled = vx::CommonPresets::WhiteLabeled;
    QVERIFY(QMetaObject::invokeMethod(&common, "setVal", Qt::QueuedConnection,
                                      QGenericArgument("Key", &whiteLabeled), Q_ARG(QVariant, true)));
    // QTRY_COMPARE runs the event loop until the queued call has taken effect or its timeout ends.
    QTRY_COMPARE(common.val(whiteLabeled), QVariant(true));

    vx::OsSettings os;
    const auto hostname = vx::OsSettings::SystemCanChangeHostname;
    QVERIFY(QMetaObject::invokeMethod(&os, "setVal", Qt::QueuedConnection,
                                      QGenericArgument("OsSettings::Key", &hostname), Q_ARG(QVariant, true)));
    QTRY_COMPARE(os.val(hostname), QVariant(true));
    QVERIFY(QMetaObject::invokeMethod(&os, "val", Q_RETURN_ARG(QVariant, result),
                                      QGenericArgument("OsSettings::Key", &hostname)));
    QCOMPARE(result, QVariant(true));
}

// Garbage lines, binary data and a comment that is not UTF-8 must leave every key at its default,
// except a well-formed volume line.
void TestVxSettings::badInput_data()
{
    QTest::addColumn<bool>("inPresets");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QVariant>("volume");

    QByteArray binary;
    // 4096 bytes from a fixed formula, the same on every run.
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 37 + i / 256) % 256));

    const QByteArray garbage = "\x01\x02 not a key\n[Language\nlang\n==\n]]][\n[AudioSettings]\nvolume=55\n"
                               "=no key\n[\n";
    // Of the garbage, only the well-formed volume=55 under [AudioSettings] is taken.
    QTest::newRow("garbage lines") << false << garbage << QVariant("55");
    QTest::newRow("binary box.ini") << false << binary << QVariant(100);
    // Binary text in the presets file gives the same defaults as in the user file.
    QTest::newRow("binary box.ini in presets") << true << binary << QVariant(100);
    // Bytes that are not UTF-8 inside a comment do not keep the rest of the file from being read.
    QTest::newRow("not UTF-8 in a comment only")
        << false << QByteArray("; Lautst\xe4rke in Prozent\n[AudioSettings]\nvolume=55\n") << QVariant("55");
}

void TestVxSettings::badInput()
{
    QFETCH(bool, inPresets);
    QFETCH(QByteArray, content);
    QFETCH(QVariant, volume);

    writeFile(inPresets ? presetsFile("box.ini") : iniFile("box.ini"), content);
    vx::BoxSettings box;
    QCOMPARE(box.val(vx::BoxSettings::AudioSettingsVolume), volume);
    QCOMPARE(box.val(vx::BoxSettings::LanguageLang), QVariant("en_US"));
    QCOMPARE(box.val(vx::BoxSettings::NetworkSettingsNetworkMode), QVariant("OS"));
    QVERIFY(!box.val(vx::BoxSettings::AudioSettingsDevice).isValid());
}

// Runs the pathsFixed child with a second root; the value must land under the session's root and
// nothing under the second.
void TestVxSettings::pathsFixedByFirstConstruction()
{
    TestSession session;
    QVERIFY(session.isValid());
    QTemporaryDir second;
    QVERIFY(second.isValid());
    QProcessEnvironment env = session.environment();
    env.insert(childEnv, "pathsFixed");
    env.insert(secondRootEnv, second.path());

    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    // Exit code 0 means the child's sync reported no error.
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(iniValue(session.dataRoot() + "/ini/box.ini", "Language/lang"), QVariant("de_DE"));
    QVERIFY(!QFile::exists(second.path() + "/ini/box.ini"));
}

void TestVxSettings::plantedIni_data()
{
    QTest::addColumn<QString>("plant");
    QTest::newRow("link to another file") << "link";
    QTest::newRow("hard link to another file") << "hard link";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("not UTF-8") << "latin1";
}

// Whatever stands at box.ini that is not a settings file of its own is neither read nor written
// through, and holds nothing up: the object reads its defaults and leaves the name as it was.
void TestVxSettings::plantedIni()
{
    QFETCH(QString, plant);
    QTemporaryDir outsideDir;
    const QString outside = outsideDir.filePath("other.ini");
    const QByteArray outsideContent = "[Language]\nlang=other\n";
    writeFile(outside, outsideContent);
    const QString planted = iniFile("box.ini");
    QDir().mkpath(QFileInfo(planted).absolutePath());
    const QByteArray path = QFile::encodeName(planted);
    // In this row the bad byte sits in the very key being set, so the read gives the default and
    // the write is refused, leaving the file as planted.
    const QByteArray latin1 = "[Language]\nlang=caf\xe9\n";
    if (plant == QLatin1String("link"))
        QVERIFY(QFile::link(outside, planted));
    else if (plant == QLatin1String("hard link"))
        QCOMPARE(::link(QFile::encodeName(outside).constData(), path.constData()), 0);
    else if (plant == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(path.constData(), 0666), 0);
    else
        writeFile(planted, latin1);
    // lstat describes the name itself, not a link's target, so inode and mode show whether the
    // name was replaced.
    struct stat before = {};
    QCOMPARE(::lstat(path.constData(), &before), 0);

    {
        vx::BoxSettings box;
        QCOMPARE(box.val(vx::BoxSettings::LanguageLang), QVariant("en_US"));
        box.setVal(vx::BoxSettings::LanguageLang, QStringLiteral("de_DE"));
    }
    struct stat after = {};
    QCOMPARE(::lstat(path.constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    // The outside file, reachable through the link or hard link, must not have been written
    // through.
    QCOMPARE(readFile(outside), outsideContent);
    if (plant == QLatin1String("latin1"))
        QCOMPARE(readFile(planted), latin1);
}

void TestVxSettings::invalidBytesKeyByKey_data()
{
    QTest::addColumn<Store>("store");
    // Where the text stands; the store writes its own file.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    // Keys read, with their values.
    QTest::addColumn<QList<int>>("readKeys");
    QTest::addColumn<QVariantList>("readValues");
    QTest::addColumn<int>("setKey");
    QTest::addColumn<QByteArray>("written");
    // The keys left out, as the warning names them.
    QTest::addColumn<QString>("leftOut");

    const int volume = vx::BoxSettings::AudioSettingsVolume;
    const int language = vx::BoxSettings::LanguageLang;
    const QByteArray box = "[AudioSettings]\nvolume=30\n[Language]\nlang=fr_FR\n";
    // QSettings writes an empty line between groups; the group with the bad bytes comes last, in
    // its original text.
    const QByteArray boxWritten = "[AudioSettings]\nvolume=40\n\n[Language]\nlang=fr_FR\n\n";
    QTest::newRow("box: another group's value")
        << Box << iniFile("box.ini") << box + "[Player]\nowner=Ren\xe9\n"
        << QList<int>({ volume, language }) << QVariantList({ "30", "fr_FR" }) << volume
        << boxWritten + "[Player]\nowner=Ren\xe9\n"
        << "Player/owner";
    QTest::newRow("box: another group's key")
        << Box << iniFile("box.ini") << box + "[Player]\nown\xe9r=x\n"
        << QList<int>({ volume, language }) << QVariantList({ "30", "fr_FR" }) << volume
        << boxWritten + "[Player]\nown\xe9r=x\n"
        << "Player/own\ufffdr";
    QTest::newRow("box: another group's name")
        << Box << iniFile("box.ini") << box + "[Pl\xe4yer]\nowner=x\n"
        << QList<int>({ volume, language }) << QVariantList({ "30", "fr_FR" }) << volume
        << boxWritten + "[Pl\xe4yer]\nowner=x\n"
        << "Pl\ufffdyer/owner";
    // With the bad byte in the language value itself, that key reads as its default and the
    // warning names it, while volume still reads.
    QTest::newRow("box: the value read")
        << Box << iniFile("box.ini") << QByteArray("[AudioSettings]\nvolume=30\n[Language]\nlang=fr\xe9\n")
        << QList<int>({ volume, language }) << QVariantList({ "30", "en_US" }) << volume
        << QByteArray("[AudioSettings]\nvolume=40\n\n[Language]\nlang=fr\xe9\n") << "Language/lang";
    // Bytes in the presets file give the default, and the user INI is written without any of the
    // presets' text.
    QTest::newRow("box: the presets' value read")
        << Box << presetsFile("box.ini") << QByteArray("[Language]\nlang=fr\xe9\n")
        << QList<int>({ language }) << QVariantList({ "en_US" }) << volume
        << QByteArray("[AudioSettings]\nvolume=40\n") << "Language/lang";
    // A key outside any group comes back under [General], as QSettings writes such keys.
    QTest::newRow("common presets: another group's value")
        << Common << presetsFile("common.ini") << QByteArray("whiteLabeled=true\n[Other]\nx=\xe9\n")
        << QList<int>({ vx::CommonPresets::WhiteLabeled }) << QVariantList({ "true" })
        << int(vx::CommonPresets::SecurityDailyPasswordSalt)
        << QByteArray("[General]\nwhiteLabeled=true\n\n[Other]\nx=\xe9\n\n[Security]\ndailyPasswordSalt=40\n")
        << "Other/x";
    // Keys within a group come out sorted, so systemCanChangeHostname precedes systemCanChangePw.
    QTest::newRow("os settings: another group's value")
        << Os << presetsFile("os.ini") << QByteArray("systemCanChangePw=true\n[Other]\nx=\xe9\n")
        << QList<int>({ vx::OsSettings::SystemCanChangePw }) << QVariantList({ "true" })
        << int(vx::OsSettings::SystemCanChangeHostname)
        << QByteArray("[General]\nsystemCanChangeHostname=40\nsystemCanChangePw=true\n\n[Other]\nx=\xe9\n")
        << "Other/x";
}

// A byte that is not UTF-8 keeps out of val only the key it stands in, and a write gives it back
// where it stood.
void TestVxSettings::invalidBytesKeyByKey()
{
    QFETCH(Store, store);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QList<int>, readKeys);
    QFETCH(QVariantList, readValues);
    QFETCH(int, setKey);
    QFETCH(QByteArray, written);
    QFETCH(QString, leftOut);
    writeFile(file, content);
    // BoxSettings writes its user INI even when the text stood in presets, while the other stores
    // write the file holding the text.
    const QString own = store == Box ? iniFile("box.ini") : file;

    MessageRecorder recorder;
    for (int i = 0; i < readKeys.size(); ++i)
        QCOMPARE(valueOf(store, readKeys.at(i)), readValues.at(i));
    // The layout's path, which names the directory apart from the file with a backslash.
    QStringList warnings = recorder.lines(QStringLiteral("config"));
    // Repeated reads may repeat the warning, so duplicates are dropped and one distinct text is
    // expected.
    warnings.removeDuplicates();
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith(QStringLiteral("warning: Leaving out keys of config file '")),
             qPrintable(warnings.first()));
    QVERIFY2(
        warnings.first().endsWith(
            QStringLiteral("%1' that are not valid UTF-8 text: %2").arg(QFileInfo(file).fileName(), leftOut)),
        qPrintable(warnings.first()));
    setValueOf(store, setKey, QStringLiteral("40"));
    QCOMPARE(readFile(own), written);
    // When the text stood in the presets file, that file must stay as it was.
    QCOMPARE(readFile(file), file == own ? written : content);
}

void TestVxSettings::ownChangeOverInvalidBytes_data()
{
    // The value set; none removes the key.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("read");
    QTest::newRow("set") << QVariant("it_IT") << QVariant("it_IT");
    QTest::newRow("removed, the presets' value") << QVariant() << QVariant("fr_FR");
}

// The object's own change of a value it could not read is what it reads, until a text of another
// program takes the place of the change that could not be written.
void TestVxSettings::ownChangeOverInvalidBytes()
{
    QFETCH(QVariant, value);
    QFETCH(QVariant, read);
    const auto language = vx::BoxSettings::LanguageLang;
    writeFile(presetsFile("box.ini"), "[Language]\nlang=fr_FR\n");
    const QByteArray content = "[Language]\nlang=de\xe9\n";
    writeFile(iniFile("box.ini"), content);
    vx::BoxSettings box;
    // The presets file holds fr_FR, yet the key whose user value has a bad byte reads as the
    // default.
    QCOMPARE(box.val(language), QVariant("en_US"));
    if (value.isValid())
        box.setVal(language, value);
    else
        box.remove(language);
    // The object's own change shows at once, though it cannot be written.
    QCOMPARE(box.val(language), read);
    box.sync();
    // Sync leaves the file as it was, since writing would change the entry that depends on the bad
    // byte.
    QCOMPARE(readFile(iniFile("box.ini")), content);

    // Another program's text replaces the unwritten change: volume reads from it, and the
    // language, again with a bad byte, falls back to the default.
    writeFile(iniFile("box.ini"), "[AudioSettings]\nvolume=30\n[Language]\nlang=es\xe9\n");
    box.sync();
    QCOMPARE(box.val(vx::BoxSettings::AudioSettingsVolume), QVariant("30"));
    QCOMPARE(box.val(language), QVariant("en_US"));
}

void TestVxSettings::unusableLockFile_data()
{
    QTest::addColumn<QString>("plant");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link") << "link";
    QTest::newRow("directory") << "directory";
}

// What no lock file can be skips the write at once, and the warning says how long it took.
void TestVxSettings::unusableLockFile()
{
    QFETCH(QString, plant);
    const QString target = iniFile("box.ini");
    const QByteArray content = "[Language]\nlang=de_DE\n";
    writeFile(target, content);
    const QByteArray lock = QFile::encodeName(target + ".lock");
    // A FIFO, a link to a directory and a directory each hold the lock name, so no lock file can
    // be made there.
    if (plant == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(lock.constData(), 0666), 0);
    else if (plant == QLatin1String("link"))
        QVERIFY(QFile::link(m_root.path(), QFile::decodeName(lock)));
    else
        QVERIFY(QDir().mkdir(QFile::decodeName(lock)));

    MessageRecorder recorder;
    setValueOf(Box, vx::BoxSettings::LanguageLang, QStringLiteral("fr_FR"));
    const QStringList warnings = recorder.lines(QStringLiteral("config"));
    // Both removals run because the plant may be a directory or not; the call that does not fit
    // does nothing.
    QDir().rmdir(QFile::decodeName(lock));
    QFile::remove(QFile::decodeName(lock));
    QCOMPARE(readFile(target), content);
    QCOMPARE(warnings.size(), 1);
    const QRegularExpression expected(
        QStringLiteral(
            "^warning: Could not lock '%1' after (\\d+) ms: no lock file can stand at '%1.lock', so "
            "it is not written$")
            .arg(QRegularExpression::escape(target)));
    const QRegularExpressionMatch match = expected.match(warnings.first());
    QVERIFY2(match.hasMatch(), qPrintable(warnings.first()));
    // Under 500 ms shows that the write was skipped without the wait given to a held lock.
    QVERIFY(match.captured(1).toInt() < 500);
}

void TestVxSettings::plantedModeBits_data()
{
    QTest::addColumn<uint>("planted");
    QTest::addColumn<uint>("replaced");
    // Only read and write bits survive: 07777 becomes 0666, and 0674, with the group's execute
    // bit, becomes 0664.
    QTest::newRow("set-uid, set-gid, sticky, executable") << 07777u << 0666u;
    QTest::newRow("set-uid alone") << 04644u << 0644u;
    QTest::newRow("executable by its group") << 0674u << 0664u;
    QTest::newRow("group-writable") << 0664u << 0664u;
    QTest::newRow("writable by everyone") << 0666u << 0666u;
}

// A member of users made box.ini its own with the bits it chose: the file written back is the
// administrator's and keeps only the read and write bits, so it never runs as the administrator.
void TestVxSettings::plantedModeBits()
{
    QFETCH(uint, planted);
    QFETCH(uint, replaced);
    const QString path = iniFile("box.ini");
    writeFile(path, "[Language]\nlang=fr_FR\n");
    const QByteArray name = QFile::encodeName(path);
    // Only the administrator can give the file to another owner; without it the file stays the
    // test's own.
    if (::geteuid() == 0)
        QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(name.constData(), planted), 0);

    {
        vx::BoxSettings box;
        QCOMPARE(box.val(vx::BoxSettings::LanguageLang), QVariant("fr_FR"));
        box.setVal(vx::BoxSettings::LanguageLang, QStringLiteral("de_DE"));
    }
    struct stat after = {};
    QCOMPARE(::lstat(name.constData(), &after), 0);
    // The file written back belongs to the effective user and has the reduced mode.
    QCOMPARE(after.st_uid, ::geteuid());
    QCOMPARE(uint(after.st_mode & 07777), replaced);
    QCOMPARE(iniValue(path, "Language/lang"), QVariant("de_DE"));
}

void TestVxSettings::syncSeesOtherWriters_data()
{
    QTest::addColumn<int>("ownKey");
    QTest::addColumn<QString>("ownValue");
    QTest::addColumn<QByteArray>("rewritten");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("volume");

    const QByteArray rewritten = "[AudioSettings]\nvolume=30\n[Language]\nlang=fr_FR\n";
    // -1 means no change of the object's own.
    QTest::newRow("no change of its own") << -1 << QString() << rewritten << "fr_FR"
                                          << "30";
    QTest::newRow("its own change of another key")
        << int(vx::BoxSettings::AudioSettingsVolume) << "70" << rewritten << "fr_FR"
        << "70";
    // The object's own pending value wins over the other program's value for the same key.
    QTest::newRow("its own change of the same key")
        << int(vx::BoxSettings::LanguageLang) << "it_IT" << rewritten << "it_IT"
        << "30";
    // The copy must not keep the longer text's tail, which would continue the last line.
    QTest::newRow("a shorter text") << -1 << QString()
                                    << QByteArray("[AudioSettings]\nvolume=30\n[Language]\nlang=fr") << "fr"
                                    << "30";
}

// Another program rewrites box.ini after the object read it: a sync brings its text, with the
// object's own pending change over it, as QSettings::sync() does with a changed file.
void TestVxSettings::syncSeesOtherWriters()
{
    QFETCH(int, ownKey);
    QFETCH(QString, ownValue);
    QFETCH(QByteArray, rewritten);
    QFETCH(QString, language);
    QFETCH(QString, volume);
    writeFile(iniFile("box.ini"), "[AudioSettings]\nvolume=30\n[Language]\nlang=de_DE\n");

    vx::BoxSettings box;
    QCOMPARE(box.val(vx::BoxSettings::LanguageLang), QVariant("de_DE"));
    if (ownKey >= 0)
        box.setVal(vx::BoxSettings::Key(ownKey), ownValue);
    // Rewrites the file in place after the object has read it.
    QVERIFY(writeAsOtherProgram(iniFile("box.ini"), rewritten));
    box.sync();
    QCOMPARE(box.val(vx::BoxSettings::LanguageLang), QVariant(language));
    QCOMPARE(box.val(vx::BoxSettings::AudioSettingsVolume), QVariant(volume));
    // The file on disk holds the merged result too.
    QCOMPARE(iniValue(iniFile("box.ini"), "Language/lang"), QVariant(language));
    QCOMPARE(iniValue(iniFile("box.ini"), "AudioSettings/volume"), QVariant(volume));
}

// A user-scope object falls back on the presets file: its sync sees another program's change there.
void TestVxSettings::syncSeesPresetsChange()
{
    writeFile(presetsFile("box.ini"), "[Language]\nlang=fr_FR\n");
    vx::BoxSettings box;
    QCOMPARE(box.val(vx::BoxSettings::LanguageLang), QVariant("fr_FR"));
    QVERIFY(writeAsOtherProgram(presetsFile("box.ini"), "[Language]\nlang=it_IT\n"));
    box.sync();
    QCOMPARE(box.val(vx::BoxSettings::LanguageLang), QVariant("it_IT"));
    // Reading presets and syncing must not create a user INI.
    QVERIFY(!QFile::exists(iniFile("box.ini")));
}

// Runs the failedCopy child in a process of its own, since it lowers the file size limit; it must
// print en_US and exit 0.
void TestVxSettings::failedCopyReadsEmpty()
{
    TestSession session;
    QVERIFY(session.isValid());
    QProcessEnvironment env = session.environment();
    env.insert(childEnv, "failedCopy");
    const TestSession::Result result
        = TestSupport::runProgram(QCoreApplication::applicationFilePath(), {}, env);
    QVERIFY(result.finished);
    QCOMPARE(result.standardOutput, QByteArray("en_US\n"));
    QCOMPARE(result.exitCode, 0);
}

// TMPDIR in the data tree, where the member of users keeps renaming each new directory away and
// putting a link to an administrator's directory in its place while settings objects live: the
// link's target stays as it was and every object reads what it wrote.
void TestVxSettings::privateCopiesInSharedTmp()
{
    if (::geteuid() != 0)
        QSKIP("playing another local user needs the administrator");
    TestSession session;
    QVERIFY(session.isValid());
    const QString tmp = session.dataRoot() + "/tmp";
    QVERIFY(QDir().mkpath(tmp));
    // Mode 0755 on the data root's parent lets the other user reach the data root.
    QVERIFY(::chmod(QFile::encodeName(QFileInfo(session.dataRoot()).path()).constData(), 0755) == 0);
    QVERIFY(TestSupport::openToUsers(session.dataRoot()));
    QVERIFY(TestSupport::openToUsers(tmp));
    QTemporaryDir outsideRoot;
    // A directory outside the tree whose changes are tracked; the loop points its links at it.
    TestSupport::OutsideTarget outside(outsideRoot.filePath("target"), TestSupport::OutsideTarget::Directory);
    QVERIFY(outside.isValid());

    QProcess member;
    QStringList command = TestSupport::hostileMember();
    command << "/usr/bin/python3"
            << "-c" << QString::fromLatin1(renameAndLinkLoop) << tmp << outside.path();
    // The loop ends with this process if the test stops before closing its input.
    TestSupport::endWithParent(member);
    member.start(command.takeFirst(), command);
    // The loop's ready line comes only once it is watching, so the children start after that.
    QVERIFY(member.waitForStarted() && member.waitForReadyRead(10000));
    QCOMPARE(member.readLine().trimmed(), QByteArray("ready"));

    QProcessEnvironment env = session.environment();
    env.insert(childEnv, "settingsObject");
    env.insert("TMPDIR", tmp);
    // Eight child runs give the loop repeated chances at new directories under TMPDIR.
    for (int run = 0; run < 8; ++run) {
        const TestSession::Result result
            = TestSupport::runProgram(QCoreApplication::applicationFilePath(), {}, env);
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
    }
    // Closing its input stops the loop, which then prints its count.
    member.closeWriteChannel();
    QVERIFY(member.waitForFinished(10000));
    // A count of zero would mean no new directory was ever swapped, so the run would prove
    // nothing.
    QVERIFY2(member.readAll().trimmed().toInt() > 0, "the member never got to a new directory");
    // An empty change list shows that the link's target was never written through.
    QCOMPARE(outside.changes(), QString());
}

// Child modes are checked before QCoreApplication is built; each child returns its own exit code,
// and otherwise the test suite runs.
int main(int argc, char **argv)
{
    if (qEnvironmentVariable(childEnv) == QLatin1String("pathsFixed"))
        return runPathsFixedChild();
    if (qEnvironmentVariable(childEnv) == QLatin1String("failedCopy"))
        return runFailedCopyChild();
    if (qEnvironmentVariable(childEnv) == QLatin1String("settingsObject"))
        return runSettingsObjectChild();
    QCoreApplication app(argc, argv);
    TestVxSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vxsettings.moc"
