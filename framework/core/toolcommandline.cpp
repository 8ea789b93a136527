/*
 * Splits a tool's arguments into those for the TCLAP parser and those passed through: everything
 * after "--", and any argument containing -qmljsdebugger. It then parses the former and rebuilds a
 * null-terminated argc/argv from both lists, which the object owns until it is destroyed. prepare
 * runs once until releaseArgv resets it. parse must therefore be called before argc or argv,
 * because they prepare without parsing, and a later parse would then return without parsing
 * anything.
 */
#include "framework/core/toolcommandline.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

const char *const passThroughMarker = "--";
const char *const qmlDebuggerArgument = "-qmljsdebugger";
const char *const copyrightLine = "Copyright (C) 2026 The Quillmoor Tools Developers";

std::unique_ptr<char[]> copyArgument(const std::string &argument)
{
    // The size is one more than the text, so the terminating null is copied too.
    std::unique_ptr<char[]> copy(new char[argument.size() + 1]);
    std::memcpy(copy.get(), argument.c_str(), argument.size() + 1);
    return copy;
}

} // namespace

ToolCommandLine::ToolCommandLine(const std::string &appName, const std::string &version, int argc,
                                 char **argv)
    : m_appName(appName)
    , m_version(version)
    , m_cmdLine(versionText(appName, version), ' ', version, true)
    , m_shortVersion("c", "shortversion", "Only print application version and quit.", m_cmdLine, false)
{
    // The first option is argv[0], which becomes the program name; -c was already registered in
    // the initializer list.
    splitArguments(argc, argv);
    // The parser names the program only once it parses; a definition error
    // reported before that should name it too.
    if (!m_options.empty())
        m_cmdLine.getProgramName() = m_options.front();
}

ToolCommandLine::~ToolCommandLine() { releaseArgv(); }

void ToolCommandLine::splitArguments(int argc, char **argv)
{
    bool afterMarker = false;
    // Stops at the first null entry even if argc claims more.
    for (int i = 0; i < argc && argv[i]; ++i) {
        const std::string argument(argv[i]);
        if (argument == passThroughMarker) {
            afterMarker = true;
            continue;
        }
        // The match is on a substring, so a debugger argument with settings attached also passes
        // through.
        if (afterMarker || argument.find(qmlDebuggerArgument) != std::string::npos)
            m_passThrough.push_back(argument);
        else
            m_options.push_back(argument);
    }
}

void ToolCommandLine::addQuitSwitch()
{
    // A name that clashes with an existing argument throws, and reportDefinitionError then ends
    // the process.
    try {
        m_quitSwitch = std::make_unique<TCLAP::SwitchArg>(
            "q", "quit", "Kill already running tool process and quit.", m_cmdLine, false);
    } catch (TCLAP::ArgException &error) {
        reportDefinitionError(error);
    }
}

TCLAP::CmdLine &ToolCommandLine::cmdLine() { return m_cmdLine; }

int ToolCommandLine::parse()
{
    prepare(true);
    // -c prints the version without a newline and returns before the quit switch is checked.
    if (m_shortVersion.getValue()) {
        std::cout << m_version << std::flush;
        return VersionPrinted;
    }
    if (m_quitSwitch && m_quitSwitch->getValue())
        return QuitRequested;
    return Run;
}

int &ToolCommandLine::argc()
{
    prepare(false);
    // Recomputed from both lists, which gives the same count that buildArgv stored; it is returned
    // by reference to the member.
    m_argc = static_cast<int>(m_options.size() + m_passThrough.size());
    return m_argc;
}

char **ToolCommandLine::argv()
{
    prepare(false);
    return m_argv;
}

void ToolCommandLine::prepare(bool parse)
{
    if (m_prepared)
        return;
    // Frees any vector from an earlier preparation before a new one is built.
    releaseArgv();
    if (parse) {
        // The parser consumes its vector; the option list stays for the rebuilt one.
        std::vector<std::string> arguments = m_options;
        m_cmdLine.parse(arguments);
    }
    buildArgv();
    m_prepared = true;
}

void ToolCommandLine::buildArgv()
{
    for (const std::string &argument : m_options)
        m_argvStorage.push_back(copyArgument(argument));
    for (const std::string &argument : m_passThrough)
        m_argvStorage.push_back(copyArgument(argument));
    m_argc = static_cast<int>(m_argvStorage.size());
    // Null-terminated like the process's own vector, which some readers expect.
    m_argv = new char *[m_argvStorage.size() + 1];
    for (size_t i = 0; i < m_argvStorage.size(); ++i)
        m_argv[i] = m_argvStorage[i].get();
    m_argv[m_argvStorage.size()] = nullptr;
}

void ToolCommandLine::releaseArgv()
{
    delete[] m_argv;
    m_argv = nullptr;
    m_argvStorage.clear();
    m_prepared = false;
}

std::string ToolCommandLine::versionText(const std::string &appName, const std::string &version)
{
    // __DATE__ and __TIME__ fix the build stamp when this file is compiled.
    return "Quillmoor " + appName + ", Version " + version + "\n(Built " + __DATE__ + " " + __TIME__ + ")\n"
        + copyrightLine;
}

void ToolCommandLine::reportDefinitionError(TCLAP::ArgException &error)
{
    // The same report and exit status the parser gives for its own errors.
    int status = 1;
    try {
        // If the output throws ExitException, its status is used; otherwise the process exits with
        // 1.
        m_cmdLine.getOutput()->failure(m_cmdLine, error);
    } catch (TCLAP::ExitException &exit) {
        status = exit.getExitStatus();
    }
    std::exit(status);
}
