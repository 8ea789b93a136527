#include "config/importfiles.h"

#include "config/config_p.h"
#include "config/configvalues.h"
#include "config/iniencoding.h"
#include "config/settingsfile.h"
#include "config/takenvalues.h"
#include "framework/core/paths.h"

#include <utility>

using ConfigText::layoutPath;

void ImportFiles::read(ConfigValues &values)
{
    files.clear();
    const QStringList candidates = paths(values.module());
    for (const QString &file : candidates) {
        const SettingsFile::Text text = SettingsFile::read(file);
        TakenValues taken;
        if (!taken.take(text, values.module()))
            continue;
        // Deleting the file would lose the values that cannot be taken as they are.
        if (!taken.leftOut().isEmpty()) {
            SettingsFile::keepUnread(file, IniEncoding::reason());
            continue;
        }
        values.use(file, taken.values());
        files.append({ file, text.bytes, text.object });
    }
}

QStringList ImportFiles::paths(const QString &module)
{
    const QString tool = layoutPath(Paths::toolName(module.toStdString()));
    const QString dataRoot = layoutPath(Paths::dataRoot()) + QLatin1Char('\\');
    return { dataRoot + tool + QStringLiteral(".conf"), dataRoot + tool + QStringLiteral("_local.conf"),
             layoutPath(Paths::masterConfFile()) };
}

void ImportFiles::remove()
{
    for (const File &imported : std::as_const(files)) {
        // A file rewritten since it was read holds values not taken yet: the next start reads it.
        const SettingsFile::Text now = SettingsFile::read(imported.path);
        if (now.state == SettingsFile::State::Read && now.bytes == imported.content)
            removeFile(imported);
    }
    files.clear();
}

// From its directory's descriptor, and only the file that was read: another object put under the
// name since stays.
void ImportFiles::removeFile(const File &imported)
{
    Platform::FileObject directory;
    std::string name;
    if (Platform::openParentDirectory(ConfigText::nativeFile(imported.path).toStdString(), directory, name)
        == Platform::ErrorSuccess)
        Platform::removeFileIn(directory, name, imported.object);
}
