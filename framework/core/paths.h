/*
 * Declares the installation's path getters, which hang from two roots: installRoot, and dataRoot
 * beneath it by default. It also declares launcherCommand, which builds the launcher's executable
 * and argument list for a tool.
 */
#pragma once

#include <string>
#include <vector>

// The installation's directory layout. Every getter returns Windows text with
// backslashes; Platform::nativePath turns it into a path for the file system.
namespace Paths {

struct LaunchCommand
{
    // Flags and their values, in order; any value that may hold spaces is stored already quoted.
    std::vector<std::string> args;
    std::string exe;
};

std::string getEnv(const std::string &name);
std::string toolName(const std::string &name);

// A root is taken from VX_INSTALL_ROOT or VX_DATA_ROOT while that variable is set, and is cached
// only when the default is used.
std::string installRoot();
std::string dataRoot();
std::string cacheDir();

std::string addonConfigsDir();
std::string presetsDir();
std::string screenControllerPresetsDir();
std::string toolsDir();
std::string currentToolsDir();
std::string launcherDir();
std::string launcherExe();
// Selects tools\<version>\vxLauncher\vxLauncher.exe instead of the one under current.
std::string launcherExeForVersion(const std::string &version);

std::string addonsDir();
std::string dbDir();
std::string dbFile(const std::string &name);
std::string iniDir();
std::string keysDir();
std::string logsDir();
std::string logDir(const std::string &name);
std::string addonLogsDir();
std::string addonLogDir(const std::string &name);
std::string masterConfFile();
std::string mediaDir();
std::string mediaMediaDir();
std::string thumbnailsDir();
std::string zelDir();
std::string playtimesDir();
std::string psDir();
std::string qmlAddonsDir();
std::string screenConfigsDir();
std::string tmpDir();
std::string updatesDir();

// For tool vxPlayer2 with an empty version, asUser set and no base directory, the command is the
// current launcher with -t vxPlayer -u 1000 -a "-n 1".
LaunchCommand launcherCommand(const std::string &tool, const std::string &version, bool asUser,
                              bool suppressUser, const std::string &baseDir);

} // namespace Paths
