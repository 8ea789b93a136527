#pragma once

#include <tclap/CmdLine.h>

#include <memory>
#include <string>
#include <vector>

// The command line every tool starts with: help, version, short version and,
// for tools that offer it, the quit switch. Arguments that belong to the
// application framework bypass the parser and reach only the application object.
class ToolCommandLine
{
public:
    enum ParseResult { Run = 0, QuitRequested = 1, VersionPrinted = 3 };

    ToolCommandLine(const std::string &appName, const std::string &version, int argc, char **argv);
    ~ToolCommandLine();
    ToolCommandLine(const ToolCommandLine &) = delete;
    ToolCommandLine &operator=(const ToolCommandLine &) = delete;

    void addQuitSwitch();
    TCLAP::CmdLine &cmdLine();

    // Help, version and command-line errors end the process inside; the
    // result is a ParseResult.
    int parse();

    // The rebuilt arguments for the application object, valid until
    // releaseArgv() or destruction.
    int &argc();
    char **argv();
    void prepare(bool parse);
    void releaseArgv();

    static std::string versionText(const std::string &appName, const std::string &version);

private:
    void splitArguments(int argc, char **argv);
    void buildArgv();
    [[noreturn]] void reportDefinitionError(TCLAP::ArgException &error);

    std::string m_appName;
    std::string m_version;
    bool m_prepared = false;
    char **m_argv = nullptr;
    int m_argc = 0;
    // The application object may drop entries from m_argv, so the copies are
    // owned here and freed from this list.
    std::vector<std::unique_ptr<char[]>> m_argvStorage;
    std::vector<std::string> m_options;
    std::vector<std::string> m_passThrough;
    TCLAP::CmdLine m_cmdLine;
    TCLAP::SwitchArg m_shortVersion;
    std::unique_ptr<TCLAP::SwitchArg> m_quitSwitch;
};
