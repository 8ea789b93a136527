#pragma once

#include "framework/platform/fileobject.h"

#include <QByteArray>
#include <QList>
#include <QString>

class ConfigValues;

// The files a tool imports once at its start ("<tool>.conf", "<tool>_local.conf" and the master
// file): their values are taken, and each file is removed once they are committed.
class ImportFiles
{
public:
    void read(ConfigValues &values);
    // Unless it has been rewritten since it was read.
    void remove();

private:
    struct File
    {
        QString path;
        QByteArray content;
        // The very file read, which alone is deleted.
        Platform::FileObjectStatus object;
    };

    static QStringList paths(const QString &module);
    static void removeFile(const File &imported);

    // Import files whose values were taken, with the bytes read.
    QList<File> files;
};
