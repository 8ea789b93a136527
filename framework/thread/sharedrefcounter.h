#pragma once

#include <QObject>

#include <atomic>

// A counter shared between threads that announces every change. The signal is
// emitted in the calling thread with the value that call produced.
class SharedRefCounter : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit SharedRefCounter(QObject *parent = nullptr);

    virtual void increment();
    virtual void decrement();
    virtual int count();

Q_SIGNALS:
    void concurrentDownloadsChanged(int count);

private:
    std::atomic<int> m_count { 0 };
};

Q_DECLARE_METATYPE(SharedRefCounter *)
