/*
 * Tests the platform's pipe reader against a message-mode named pipe that the test serves itself.
 * A writer thread connects, writes each message, flushes and closes the handle. readAll drains the
 * pipe and records every read until one fails with anything but more data. The cases check message
 * boundaries, a message split by the 256-byte buffer, the broken-pipe end, and the refusal of an
 * absent pipe, of a busy single instance and of a pipe owned by another principal.
 */
#include "framework/platform/launcherpipe.h"
#include "testsupport.h"

#include <doctest.h>

#include <sddl.h>

#include <string>
#include <thread>
#include <vector>

using namespace Platform;

namespace {

// Keeps only the low byte of each character, which is enough for the ASCII pipe names built here.
std::string narrow(const std::wstring &text) { return std::string(text.begin(), text.end()); }

// The launcher's side: a message-mode pipe that writes the given messages once the tool connected,
// waits until they were read and closes the pipe.
class LauncherPipe
{
public:
    // security: the pipe's security descriptor, the default one when null.
    explicit LauncherPipe(std::vector<std::string> messages, SECURITY_ATTRIBUTES *security = nullptr)
        : m_name(L"\\\\.\\pipe\\" + TestSupport::uniqueName(L"vxLauncher_test_"))
        , m_pipe(CreateNamedPipeW(m_name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_MESSAGE | PIPE_WAIT, 1,
                                  4096, 4096, 0, security))
        , m_messages(std::move(messages))
    { }
    // Once serve has run, the writer thread closes the handle, so the destructor only joins it;
    // otherwise the destructor closes the handle itself.
    ~LauncherPipe()
    {
        if (m_writer.joinable())
            m_writer.join();
        else if (isValid())
            CloseHandle(m_pipe);
    }

    bool isValid() const { return m_pipe != INVALID_HANDLE_VALUE; }
    std::string name() const { return narrow(m_name); }

    void serve()
    {
        m_writer = std::thread([this] {
            // ERROR_PIPE_CONNECTED means the reader opened the pipe before this call, which still
            // counts as a connection.
            if (!ConnectNamedPipe(m_pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)
                return;
            for (const std::string &message : m_messages) {
                DWORD written = 0;
                WriteFile(m_pipe, message.data(), DWORD(message.size()), &written, nullptr);
            }
            // Waits until the reader has taken every message, so closing the handle does not
            // discard unread ones.
            FlushFileBuffers(m_pipe);
            CloseHandle(m_pipe);
        });
    }

private:
    std::wstring m_name;
    HANDLE m_pipe;
    std::vector<std::string> m_messages;
    std::thread m_writer;
};

struct Read
{
    bool ok;
    std::string bytes;
    std::uint32_t error;
};

// Reads as the framework's listener does, until the pipe fails with anything but more data.
std::vector<Read> readAll(int pipe)
{
    std::vector<Read> reads;
    for (;;) {
        char buffer[256];
        std::size_t got = 0;
        std::uint32_t error = ERROR_SUCCESS;
        // With a 256-byte buffer, a 300-byte message comes back as a 256-byte part with
        // ERROR_MORE_DATA, followed by the remaining 44 bytes.
        const bool ok = readPipe(pipe, buffer, sizeof(buffer), &got, &error);
        reads.push_back({ ok, std::string(buffer, got), error });
        // ERROR_MORE_DATA keeps the loop reading the rest of the message; any other failure, such
        // as the broken pipe after the writer closed, ends the loop and is kept as the last entry.
        if (!ok && error != ERROR_MORE_DATA)
            return reads;
    }
}

} // namespace

TEST_CASE("launcher pipe: each message is one read, a long one in parts, and a closed pipe is broken")
{
    const std::string longMessage(300, 'x');
    const std::string stopWithNul("vxEnd!\0", 7);
    LauncherPipe launcher({ "vxend!", "vxEnd!\n", longMessage, stopWithNul, "vxEnd!" });
    REQUIRE(launcher.isValid());
    launcher.serve();
    const int pipe = openPipeForReading(launcher.name());
    REQUIRE(pipe != InvalidPipe);
    const std::vector<Read> reads = readAll(pipe);
    closePipe(pipe);

    // Five messages, the long one in two reads, plus the final failing read: 4 + 2 + 1 = 7
    // entries.
    REQUIRE(reads.size() == 7);
    CHECK(reads[0].ok);
    CHECK(reads[0].bytes == "vxend!");
    CHECK(reads[1].bytes == "vxEnd!\n");
    SUBCASE("a message longer than the buffer: its first 256 bytes with more data, then the rest")
    {
        CHECK_FALSE(reads[2].ok);
        CHECK(reads[2].error == ERROR_MORE_DATA);
        CHECK(reads[2].bytes == longMessage.substr(0, 256));
        CHECK(reads[3].ok);
        CHECK(reads[3].bytes == longMessage.substr(256));
    }
    CHECK(reads[4].bytes == stopWithNul);
    CHECK(reads[5].bytes == "vxEnd!");
    CHECK_FALSE(reads[6].ok);
    CHECK(reads[6].error == ERROR_BROKEN_PIPE);
}

TEST_CASE("launcher pipe: a pipe that does not exist cannot be opened")
{
    CHECK(openPipeForReading("\\\\.\\pipe\\" + narrow(TestSupport::uniqueName(L"vxLauncher_absent_")))
          == InvalidPipe);
}

TEST_CASE("launcher pipe: a pipe with no instance free cannot be opened")
{
    LauncherPipe launcher({});
    REQUIRE(launcher.isValid());
    // The pipe allows one instance, so this first client takes it and the second open finds none
    // free.
    const int first = openPipeForReading(launcher.name());
    REQUIRE(first != InvalidPipe);
    CHECK(openPipeForReading(launcher.name()) == InvalidPipe);
    closePipe(first);
}

// A pipe planted by another user: its security names that user as the owner, and everyone may read.
TEST_CASE("launcher pipe: a pipe owned by another user is not opened")
{
    // Guests: neither this user nor the administrator.
    TestSupport::enableRestorePrivilege();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The descriptor makes built-in guests the owner and grants everyone full access, so ownership
    // is the only thing that can make the reader refuse this pipe.
    REQUIRE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BGD:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                                 &descriptor, nullptr));
    SECURITY_ATTRIBUTES security = { sizeof(security), descriptor, FALSE };
    LauncherPipe planted({ "stop" }, &security);
    LocalFree(descriptor);
    REQUIRE(planted.isValid());
    const int pipe = openPipeForReading(planted.name());
    CHECK(pipe == InvalidPipe);
    closePipe(pipe);
}
