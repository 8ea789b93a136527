#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// openbox managing a private display for the life of the object, with two desktops.
class TestWindowManager
{
public:
    explicit TestWindowManager(const QString &display);
    ~TestWindowManager();
    TestWindowManager(const TestWindowManager &) = delete;
    TestWindowManager &operator=(const TestWindowManager &) = delete;

    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    qint64 pid() const { return m_process.processId(); }

private:
    bool writeConfiguration();
    bool waitUntilManaging(const QString &display);

    QTemporaryDir m_home;
    QProcess m_process;
    QString m_error;
};
