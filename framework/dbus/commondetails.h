#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>

// What every tool publishes about itself at "/CommonDetails".
class CommonDetails : public QObject, public QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quillmoor.CommonDetails")
    Q_PROPERTY(QString Version READ Version)

public:
    explicit CommonDetails(QObject *parent = nullptr);
    ~CommonDetails() override;

    // The first call creates the object with the parent; later calls ignore it.
    static CommonDetails *instance(QObject *parent);

    QString Version() const;
};
