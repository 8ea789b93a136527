#include "config/config.h"
#include "framework/core/filereplacement.h"
#include "framework/core/misccommon.h"
#include "framework/core/toolcommandline.h"
#include "framework/core/toolidentity.h"
#include "framework/platform/fontconfiguration.h"
#include "framework/platform/memory.h"
#include "tools/pictor/displayfailure.h"
#include "tools/pictor/idleprocessors.h"
#include "tools/pictor/screentools.h"

#include <QApplication>
#include <QFile>

#include <iostream>
#include <optional>
#include <string>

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

    // The display's replies are read by a thread the application starts; the screen's image among them
    // should come from the heap that the capture prepares for large blocks.
    Platform::shareHeapWithNewThreads();
    // The encoder's threads are the processors that stay idle while the application starts and the
    // screens are read.
    const IdleProcessors idle;
    std::optional<DisplayFailureGuard> displayGuard(std::in_place);
    QApplication app(argc, argv);
    displayGuard.reset();
    Config::init(QStringLiteral("Pictor"), nullptr);

    QFile file(QString::fromStdString(fileName));
    if (file.exists() && !file.remove())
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
        file.fileName(), [&content](QIODevice &out) { return content.writeTo(out); });
    Platform::releaseUnusedFontConfiguration();
    return written ? 0 : 1;
}
