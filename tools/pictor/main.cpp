#include "config/config.h"
#include "framework/core/filereplacement.h"
#include "framework/core/misccommon.h"
#include "framework/core/toolcommandline.h"
#include "framework/core/toolidentity.h"
#include "framework/platform/fileobject.h"
#include "framework/platform/fontconfiguration.h"
#include "framework/platform/memory.h"
#include "tools/pictor/displayfailure.h"
#include "tools/pictor/idleprocessors.h"
#include "tools/pictor/screentools.h"

#include <QApplication>

#include <iostream>
#include <optional>
#include <string>

namespace {

bool missing(std::uint32_t error)
{
    return error == Platform::ErrorFileNotFound || error == Platform::ErrorPathNotFound;
}

// False when an object under path stays that the new file cannot take the place of: a regular
// file with one link, reached without following a link, is removed from its directory's
// descriptor; a link, a FIFO or a second link to some file is left for the new file to replace by
// name, never followed.
bool removeExistingFile(const QString &path)
{
    Platform::FileObject directory;
    std::string name;
    const std::uint32_t directoryError = Platform::openParentDirectory(path.toStdString(), directory, name);
    if (directoryError)
        return missing(directoryError);
    Platform::FileObject target;
    const std::uint32_t targetError = Platform::openFileObjectIn(directory, name, target);
    if (targetError)
        return targetError == Platform::ErrorCantAccessFile || missing(targetError);
    Platform::FileObjectStatus status;
    if (Platform::fileObjectStatus(target, status) != Platform::ErrorSuccess
        || status.type == Platform::FileObjectType::Directory)
        return false;
    if (status.type != Platform::FileObjectType::RegularFile || status.linkCount != 1)
        return true;
    return Platform::removeFileIn(directory, name, status) == Platform::ErrorSuccess;
}

} // namespace

int main(int argc, char *argv[])
{
    // Pictor goes by its bare name, without the family prefix.
    const QString toolName = QStringLiteral("Pictor");
    MiscCommon::prepareEnvironment(toolName);

    ToolCommandLine commandLine(toolName.toStdString(), ToolIdentity::frameworkVersion, argc, argv);
    std::string fileName;
    try {
        TCLAP::ValueArg<std::string> fileNameArg("f", "filename", "Screenshot target file name", false,
                                                 std::string(), "string", commandLine.cmdLine());
        if (commandLine.parse() == ToolCommandLine::VersionPrinted)
            return 0;
        fileName = fileNameArg.getValue();
    } catch (TCLAP::ArgException &error) {
        std::cerr << "error: " << error.error() << " for arg " << error.argId() << std::endl;
        return 1;
    }

    ToolIdentity::apply(toolName);
    if (fileName.empty())
        return 1;

    // Where Qt grabs the screens, the display's replies are read by a thread the application starts;
    // the screen's image among them should come from the heap that the capture prepares for it.
    Platform::shareHeapWithNewThreads();
    // The encoder's threads are the processors that stay idle from here until the screens are
    // grabbed.
    const IdleProcessors idle;
    std::optional<DisplayFailureGuard> displayGuard(std::in_place);
    QApplication app(argc, argv);
    displayGuard.reset();
    Config::init(QStringLiteral("Pictor"), nullptr);

    const QString target = QString::fromStdString(fileName);
    if (!removeExistingFile(target))
        std::cerr << "Failed to remove existing file" << std::endl;

    const EncodedPng content = ScreenTools::getScreenContent(idle);
    if (content.isNull()) {
        std::cerr << "Failed to get screen content" << std::endl;
        return 1;
    }
    // The target's directory may be open to others (a sticky temporary directory): the image goes
    // into a new file that takes the name's place, or, where the directory is closed to us, into the
    // regular file under the name through its own descriptor; a short write counts as no capture.
    const bool written = FileReplacement::replaceOrOverwrite(
        target, [&content](QIODevice &out) { return content.writeTo(out); });
    Platform::releaseUnusedFontConfiguration();
    return written ? 0 : 1;
}
