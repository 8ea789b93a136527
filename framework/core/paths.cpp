#include "framework/core/paths.h"

#include "framework/platform/environment.h"

namespace Paths {

namespace {

// Filled at most once; the tools fill them from the main thread during start-up.
std::string installRootCache;
std::string dataRootCache;
std::string cacheDirCache;

const char *const playerTool = "vxPlayer2";

std::string quoted(const std::string &text) { return '"' + text + '"'; }

} // namespace

std::string getEnv(const std::string &name) { return Platform::environmentVariable(name); }

std::string toolName(const std::string &name) { return "vx" + name; }

std::string installRoot()
{
    if (!installRootCache.empty())
        return installRootCache;
    const std::string overridden = getEnv("VX_INSTALL_ROOT");
    if (!overridden.empty())
        return overridden;
    installRootCache = getEnv("QUILLMOOR_PATH_PREFIX") + "C:\\REVududi";
    return installRootCache;
}

std::string dataRoot()
{
    if (!dataRootCache.empty())
        return dataRootCache;
    const std::string overridden = getEnv("VX_DATA_ROOT");
    if (!overridden.empty())
        return overridden;
    dataRootCache = installRoot() + "\\data";
    return dataRootCache;
}

std::string cacheDir()
{
    if (cacheDirCache.empty())
        cacheDirCache = dataRoot() + "\\cache\\";
    return cacheDirCache;
}

std::string addonConfigsDir() { return installRoot() + "\\addonConfigs\\"; }
std::string presetsDir() { return installRoot() + "\\presets\\"; }
std::string screenControllerPresetsDir() { return installRoot() + "\\screencontroller_presets"; }
std::string toolsDir() { return installRoot() + "\\tools"; }
std::string currentToolsDir() { return toolsDir() + "\\current"; }
std::string launcherDir() { return currentToolsDir() + "\\vxLauncher\\"; }
std::string launcherExe() { return launcherDir() + "vxLauncher.exe"; }

std::string launcherExeForVersion(const std::string &version)
{
    return toolsDir() + "\\" + version + "\\vxLauncher\\vxLauncher.exe";
}

std::string addonsDir() { return dataRoot() + "\\addons\\"; }
std::string dbDir() { return dataRoot() + "\\db\\"; }
std::string dbFile(const std::string &name) { return dbDir() + name + ".db"; }
std::string iniDir() { return dataRoot() + "\\ini\\"; }
std::string keysDir() { return dataRoot() + "\\keys\\"; }
std::string logsDir() { return dataRoot() + "\\logs\\"; }
std::string logDir(const std::string &name) { return logsDir() + name + "\\"; }
std::string addonLogsDir() { return logsDir() + "addons\\"; }
std::string addonLogDir(const std::string &name) { return addonLogsDir() + name + "\\"; }
std::string masterConfFile() { return dataRoot() + "\\master.conf"; }
std::string mediaDir() { return dataRoot() + "\\media\\"; }
std::string mediaMediaDir() { return mediaDir() + "media\\"; }
std::string thumbnailsDir() { return mediaDir() + "thumbnails\\"; }
std::string zelDir() { return mediaDir() + "zel\\"; }
std::string playtimesDir() { return dataRoot() + "\\playtimes\\"; }
std::string psDir() { return dataRoot() + "\\ps\\"; }
std::string qmlAddonsDir() { return dataRoot() + "\\qmladdons\\"; }
std::string screenConfigsDir() { return dataRoot() + "\\screenconfigs"; }
std::string tmpDir() { return dataRoot() + "\\tmp\\"; }
std::string updatesDir() { return dataRoot() + "\\updates\\"; }

LaunchCommand launcherCommand(const std::string &tool, const std::string &version, bool asUser,
                              bool suppressUser, const std::string &baseDir)
{
    LaunchCommand command;
    command.exe = version.empty() ? launcherExe() : launcherExeForVersion(version);
    const bool isPlayer = tool == playerTool;
    command.args = { "-t", isPlayer ? std::string("vxPlayer") : tool };
    if (asUser && !suppressUser)
        command.args.insert(command.args.end(), { "-u", "1000" });
    if (!baseDir.empty())
        command.args.insert(command.args.end(), { "-b", quoted(baseDir) });
    if (isPlayer)
        command.args.insert(command.args.end(), { "-a", quoted("-n 1") });
    return command;
}

} // namespace Paths
