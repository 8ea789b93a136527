/*
 * main() walks its arguments in order and sends set:/unset: steps to changeEnvironment() and all
 * other steps to query(). query() looks a name up in one of two tables that are built on first
 * use. Each successful query prints one line to stdout. The first step that fails stops the run
 * with exit code 2 and "bad step" on stderr, and the output of earlier steps has already been
 * printed.
 */
#include "framework/core/paths.h"
#include "framework/platform/resolver.h"

#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>

// Answers layout queries in a fresh process, so that a test sees the caches as
// they are at process start. Each argument is one step, done in order:
//   GETTER or GETTER:NAME  print the getter's value on a line of its own
//   belowRoot:PATH         print 1 when the resolver takes PATH to lie below a root, else 0
//   set:VAR=VALUE          set an environment variable (VALUE may be empty)
//   unset:VAR              remove it
namespace {

using Getter = std::function<std::string()>;
using NamedGetter = std::function<std::string(const std::string &)>;

// A getter answers only if its name has an entry here. The table is built once, on first call.
const std::map<std::string, Getter> &getters()
{
    static const std::map<std::string, Getter> table {
        { "installRoot", Paths::installRoot },
        { "dataRoot", Paths::dataRoot },
        { "cacheDir", Paths::cacheDir },
        { "addonConfigsDir", Paths::addonConfigsDir },
        { "presetsDir", Paths::presetsDir },
        { "screenControllerPresetsDir", Paths::screenControllerPresetsDir },
        { "toolsDir", Paths::toolsDir },
        { "currentToolsDir", Paths::currentToolsDir },
        { "launcherDir", Paths::launcherDir },
        { "launcherExe", Paths::launcherExe },
        { "addonsDir", Paths::addonsDir },
        { "dbDir", Paths::dbDir },
        { "iniDir", Paths::iniDir },
        { "keysDir", Paths::keysDir },
        { "logsDir", Paths::logsDir },
        { "addonLogsDir", Paths::addonLogsDir },
        { "masterConfFile", Paths::masterConfFile },
        { "mediaDir", Paths::mediaDir },
        { "mediaMediaDir", Paths::mediaMediaDir },
        { "thumbnailsDir", Paths::thumbnailsDir },
        { "zelDir", Paths::zelDir },
        { "playtimesDir", Paths::playtimesDir },
        { "psDir", Paths::psDir },
        { "qmlAddonsDir", Paths::qmlAddonsDir },
        { "screenConfigsDir", Paths::screenConfigsDir },
        { "tmpDir", Paths::tmpDir },
        { "updatesDir", Paths::updatesDir },
    };
    return table;
}

// These take the text after the first colon as their argument. belowRoot turns
// Platform::isBelowRoot's bool into "1" or "0", so it prints like the others.
const std::map<std::string, NamedGetter> &namedGetters()
{
    static const std::map<std::string, NamedGetter> table {
        { "launcherExeForVersion", Paths::launcherExeForVersion },
        { "dbFile", Paths::dbFile },
        { "logDir", Paths::logDir },
        { "addonLogDir", Paths::addonLogDir },
        { "belowRoot",
          [](const std::string &path) { return std::string(Platform::isBelowRoot(path) ? "1" : "0"); } },
    };
    return table;
}

// main() calls this only for set: or unset: steps, so anything that is not set: is taken as unset:
// and has its six prefix characters dropped.
bool changeEnvironment(const std::string &step)
{
    if (step.rfind("set:", 0) == 0) {
        const std::string assignment = step.substr(4);
        // The split is at the first '=', so "set:A=b=c" sets A to "b=c" and "set:A=" sets it to
        // empty. A step without '=' fails.
        const size_t equals = assignment.find('=');
        return equals != std::string::npos
            && ::setenv(assignment.substr(0, equals).c_str(), assignment.substr(equals + 1).c_str(), 1) == 0;
    }
    return ::unsetenv(step.substr(6).c_str()) == 0;
}

bool query(const std::string &step)
{
    // A step without a colon is looked for only among the plain getters, so "installRoot:x" is
    // looked for among the named ones and fails. "dbFile:a:b" passes "a:b".
    const size_t colon = step.find(':');
    if (colon == std::string::npos) {
        const auto getter = getters().find(step);
        if (getter == getters().end())
            return false;
        std::cout << getter->second() << '\n';
        return true;
    }
    const auto getter = namedGetters().find(step.substr(0, colon));
    if (getter == namedGetters().end())
        return false;
    std::cout << getter->second(step.substr(colon + 1)) << '\n';
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string step(argv[i]);
        // rfind with position 0 is a prefix test.
        const bool environmentStep = step.rfind("set:", 0) == 0 || step.rfind("unset:", 0) == 0;
        // Steps run in order, so a set or unset affects only the steps after it.
        if (!(environmentStep ? changeEnvironment(step) : query(step))) {
            std::cerr << "bad step: " << step << '\n';
            return 2;
        }
    }
    return 0;
}
