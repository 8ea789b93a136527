#include "framework/core/paths.h"

#include "framework/platform/environment.h"
#include "framework/platform/nativepath.h"
#include "framework/platform/resolver.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Paths {

namespace {

// Filled at most once; the tools fill them from the main thread during start-up.
std::string installRootCache;
std::string dataRootCache;
std::string cacheDirCache;

// Set once a default is kept for the process: its variable is never read again.
std::atomic<bool> installDefaultKept { false };
std::atomic<bool> dataDefaultKept { false };

const char *const playerTool = "vxPlayer2";

std::string quoted(const std::string &text) { return '"' + text + '"'; }

std::vector<std::string> resolverRoots()
{
    std::vector<std::string> roots;
    for (const std::string &root : { installRoot(), dataRoot(), dbDir(), logsDir(), iniDir(), tmpDir() })
        roots.push_back(Platform::nativePath(root));
    return roots;
}

// What the roots' texts are made of: each variable as its getter would read it now.
struct RootInputs
{
    bool installKept = false;
    bool dataKept = false;
    std::string install;
    std::string data;

    bool operator==(const RootInputs &other) const
    {
        return installKept == other.installKept && dataKept == other.dataKept && install == other.install
            && data == other.data;
    }
};

RootInputs currentRootInputs()
{
    RootInputs inputs;
    inputs.installKept = installDefaultKept.load(std::memory_order_acquire);
    inputs.dataKept = dataDefaultKept.load(std::memory_order_acquire);
    if (!inputs.installKept)
        inputs.install = getEnv("VX_INSTALL_ROOT");
    if (!inputs.dataKept)
        inputs.data = getEnv("VX_DATA_ROOT");
    return inputs;
}

std::mutex rootInputsMutex;
RootInputs seenRootInputs;
std::uint64_t rootGeneration = 0;

// Whether the inputs still read as they were last seen, compared in place: nothing is copied.
bool rootInputsUnchanged()
{
    const RootInputs &seen = seenRootInputs;
    return installDefaultKept.load(std::memory_order_acquire) == seen.installKept
        && dataDefaultKept.load(std::memory_order_acquire) == seen.dataKept
        && (seen.installKept || Platform::environmentVariableIs("VX_INSTALL_ROOT", seen.install))
        && (seen.dataKept || Platform::environmentVariableIs("VX_DATA_ROOT", seen.data));
}

// The resolver asks this at every name it opens, SQLite's journal probe of every read transaction
// among them: comparing the inputs is far cheaper than building the six roots, which it asks for
// only when the generation moved.
std::uint64_t resolverRootsGeneration()
{
    std::lock_guard<std::mutex> lock(rootInputsMutex);
    if (!rootInputsUnchanged()) {
        seenRootInputs = currentRootInputs();
        ++rootGeneration;
    }
    return rootGeneration;
}

// Installed before main, so that no file of the layout is ever opened before the resolver knows
// where the layout lies, whichever part of the framework opens first.
const bool resolverRootsInstalled
    = (Platform::setResolverRootSource(&resolverRoots, &resolverRootsGeneration), true);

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
    installDefaultKept.store(true, std::memory_order_release);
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
    dataDefaultKept.store(true, std::memory_order_release);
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
