#pragma once

#include <QList>
#include <QProcess>
#include <QSize>
#include <QString>

// A private Xvfb display for the life of the object.
class TestDisplay
{
public:
    explicit TestDisplay(const QSize &size = QSize(1920, 1080), int depth = 24);
    // One X screen of each size, numbered in order, each a root window of its own.
    explicit TestDisplay(const QList<QSize> &screens, int depth = 24);
    ~TestDisplay();
    TestDisplay(const TestDisplay &) = delete;
    TestDisplay &operator=(const TestDisplay &) = delete;

    bool isValid() const { return !m_display.isEmpty(); }
    // The value for DISPLAY, such as ":42".
    QString display() const { return m_display; }
    QString errorString() const { return m_error; }
    qint64 serverPid() const { return m_server.processId(); }

private:
    QProcess m_server;
    QString m_display;
    QString m_error;
};
