#pragma once

#include <QObject>

class QTimer;

// Waits for one signal of a sender and gives up after a time limit. It deletes itself
// after finished, which comes when the signal arrives or, before timedOut, when the
// limit passes.
class AsyncSignalTimeout : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit AsyncSignalTimeout(QObject *parent = nullptr);

    // Starts waiting for the sender's signal; false when already armed or the sender
    // is null. A sender destroyed while awaited counts as a time-out, as its signal
    // can no longer come.
    template<typename Signal>
    bool arm(const typename QtPrivate::FunctionPointer<Signal>::Object *sender, Signal signal);

    bool hasTimedOut() const;
    // Read when armed; 30000 ms by default.
    void setTimeoutInterval(int ms);
    int timeoutInterval() const;

Q_SIGNALS:
    void finished();
    void timedOut();

private:
    bool canArm(const QObject *sender) const;
    void startTimer();
    void onSignal();
    void onTimeout();
    void disconnectSender();

    QTimer *m_timer = nullptr;
    bool m_timedOut = false;
    QMetaObject::Connection m_firstConnection;
    QMetaObject::Connection m_awaitedConnection;
};

Q_DECLARE_METATYPE(AsyncSignalTimeout *)

template<typename Signal>
bool AsyncSignalTimeout::arm(const typename QtPrivate::FunctionPointer<Signal>::Object *sender, Signal signal)
{
    if (!canArm(sender))
        return false;
    m_firstConnection = connect(sender, &QObject::destroyed, this, &AsyncSignalTimeout::onTimeout);
    m_awaitedConnection = connect(sender, signal, this, &AsyncSignalTimeout::onSignal);
    startTimer();
    return true;
}
