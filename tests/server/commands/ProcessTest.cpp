/*
 * Runs the real server binary as a child process and checks what can be seen from outside: its
 * output, exit status, files, signals and connections. A test that needs a serving process asks
 * for port 0, reads the announced port from standard output and only then connects. Tests of
 * commands and refusals wait for the exit and then read standard error, which ends as soon as the
 * child is gone. Each stream has its own buffer, so text that arrives early is kept for the next
 * read. The helpers further down cover ports, limits, SOAP calls and TLS renewals.
 */
#include "server/soap/ReferenceServer.h"
#include "server/store/Database.h"
#include "settings/BuildSettings.h"
#include "tests/server/RawConnection.h"
#include "tests/server/RunningServer.h"
#include "tests/server/TestCertificate.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. It is handed to the child, which so inherits the
// environment of the test.
extern char** environ;

namespace gemvalo::server {
namespace {

using namespace std::chrono_literals;

// gemvalo-server as a child process with its output on pipes, started through the launcher
// command when one is given. Killed if a test leaves it running.
class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> arguments,
                           std::vector<std::string> launcher = {})
    {
        int out[2], err[2];
        // Close-on-exec keeps these descriptors out of the started program, while the copies made
        // by dup2 below do not inherit the flag and stay open as its output. A write end leaked
        // into another child would keep the pipe open, and its end would not be seen when this
        // child exits.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        arguments.insert(arguments.begin(), GEMVALO_SERVER_BINARY);
        // The launcher goes in front of the binary: prlimit, its option, the binary, then the
        // arguments of the server.
        arguments.insert(arguments.begin(), launcher.begin(), launcher.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of arguments, which must not be changed or moved
        // until the process is started.
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // The variant ending in p searches PATH for a name without a slash, as the launcher needs.
        // It returns the error number instead of setting errno.
        const int rc = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        // After this the parent closes its own write ends. If it kept them, reading would not
        // reach the end of the output after the child's exit, and would run into its time limit
        // instead.
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        m_out = out[0];
        m_err = err[0];
        if (rc != 0)
            throw std::runtime_error("cannot start " GEMVALO_SERVER_BINARY);
    }

    ~ServerProcess()
    {
        // A status means that the process has been waited for, so its number may already belong to
        // another one and must not be signalled. Otherwise the kill is followed by a wait, so that
        // no zombie is left.
        if (!m_exitStatus) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_out);
        ::close(m_err);
    }

    // One line of standard output, without its newline; nothing if none came in time.
    std::optional<std::string> readLine(std::chrono::milliseconds limit)
    {
        return readLineFrom(m_out, m_outBuffer, limit);
    }

    // The limit holds for each line anew and not for the sum. While the process runs, the call
    // therefore returns only after a silence of that length; after the exit it returns at the end
    // of the output. A last piece without a newline is not included.
    std::string readErrors(std::chrono::milliseconds limit)
    {
        std::string all;
        while (auto line = readLineFrom(m_err, m_errBuffer, limit))
            all += *line + "\n";
        return all;
    }

    // To be used only before waitExit() has returned a status, since the number is free for reuse
    // afterwards.
    void signal(int number) { ::kill(m_pid, number); }
    pid_t pid() const { return m_pid; }

    // The exit status, or nothing if the process is still running after the limit.
    std::optional<int> waitExit(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // waitpid has no time limit, so it is polled every 10 ms. Nothing reads the pipes
        // meanwhile: a child that writes more than they hold would block and not exit. Once a
        // status is stored, later calls return it at once.
        while (!m_exitStatus && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_exitStatus = status;
            else
                std::this_thread::sleep_for(10ms);
        }
        if (!m_exitStatus)
            return std::nullopt;
        // A death by signal is given as a shell gives it, 128 plus the number: SIGTERM (15)
        // becomes 143. An expected 0 therefore shows that the server handled the signal and ended
        // by itself.
        return WIFEXITED(*m_exitStatus) ? WEXITSTATUS(*m_exitStatus)
                                        : 128 + WTERMSIG(*m_exitStatus);
    }

private:
    // Returns the next line from the buffer and reads more only while the buffer holds no newline.
    // On a timeout, an error or the end of the output it returns nothing, and a part of a line
    // stays in the buffer.
    static std::optional<std::string> readLineFrom(int fd, std::string& buffer,
                                                   std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Looked at before the clock, so a line that has already arrived is returned even when
            // the time is up.
            if (const auto end = buffer.find('\n'); end != std::string::npos) {
                std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                return line;
            }
            // Worked out anew in each round, so that a line arriving in pieces cannot stretch the
            // limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return std::nullopt;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char chunk[512];
            // A chunk may hold several lines or a part of one. Zero bytes mean that the write ends
            // are closed, which poll also reports as ready.
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t m_pid = 0;
    int m_out = -1;
    int m_err = -1;
    // What was read beyond the last line returned, kept for the next call; each stream needs its
    // own, or their lines would mix.
    std::string m_outBuffer;
    std::string m_errBuffer;
    // The raw status from waitpid, decoded only in waitExit(). Empty means not yet waited for,
    // which is what the destructor goes by.
    std::optional<int> m_exitStatus;
};

TEST(ServerProcess, AnnouncesItsPortServesAndStopsCleanlyOnSignals)
{
    for (const int stopSignal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stopSignal);
        test::TempDir dir;
        const auto database = dir.path() / "new.db";
        // Port 0 lets the system choose a free port, so tests can run side by side; the
        // announcement is the only way to learn it.
        ServerProcess process({"--port", "0", "--db", database.string()});
        const std::optional<std::string> line = process.readLine(10s);
        ASSERT_TRUE(line) << process.readErrors(100ms);
        ASSERT_EQ(line->rfind("listening ", 0), 0u) << *line;
        // "listening " has ten characters, so the number begins at index 10.
        const int port = std::stoi(line->substr(10));
        ASSERT_GT(port, 0);
        EXPECT_TRUE(std::filesystem::exists(database));

        httplib::Client client("127.0.0.1", port);
        const auto page = client.Get("/");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        // Close the kept-alive connection, so stopping need not wait for it.
        client.stop();

        process.signal(stopSignal);
        EXPECT_EQ(process.waitExit(5s), std::optional<int>(0));
        // The process has exited, so this meets the end of the output at once instead of waiting
        // for the limit.
        EXPECT_FALSE(process.readLine(100ms)) << "printed more than one line";
    }
}

TEST(ServerProcess, LogsEverySoapCallWhenAsked)
{
    test::TempDir dir;
    ServerProcess process({"--port", "0", "--db", (dir.path() / "new.db").string(), "--log-calls"});
    const std::optional<std::string> line = process.readLine(10s);
    ASSERT_TRUE(line && line->starts_with("listening ")) << process.readErrors(100ms);
    httplib::Client client("127.0.0.1", std::stoi(line->substr(10)));
    const std::string envelope =
        R"(<?xml version="1.0"?><e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/">)"
        R"(<e:Body><getVersion xmlns=")" +
        std::string(settings::kServiceNamespace) + R"("/></e:Body></e:Envelope>)";
    // The second body is XML but no SOAP envelope, so no operation can be named: the log then
    // shows a dash, with the status 500. The assertion asks only that an answer came.
    for (const std::string& body : {envelope, std::string("<not-soap/>")})
        ASSERT_TRUE(client.Post(std::string(kEndpointPath), body, "text/xml"));
    EXPECT_EQ(process.readLine(5s), std::optional<std::string>("call getVersion 200"));
    EXPECT_EQ(process.readLine(5s), std::optional<std::string>("call - 500"));
}

TEST(ServerProcess, RefusesToStartWithoutWhatItNeeds)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    };
    test::TempDir dir;
    const std::string database = (dir.path() / "x.db").string();
    // Holds its port for the whole test, so the case "port in use" meets a port that is really
    // taken.
    test::RunningServer occupant;
    // Exit status 2 stands for a command line that cannot be read, and 1 for a start that failed
    // on a port or a file. The last case expects no database at the path that the case "port in
    // use" named before it, so that refused start must not have created one.
    const std::vector<Case> cases{
        {"unknown option", {"--colour", "red"}, 2, "unknown option --colour"},
        {"port not a number", {"--port", "eighty"}, 2, "--port wants a number"},
        {"port too large", {"--port", "65536"}, 2, "--port wants a number"},
        {"value missing", {"--db"}, 2, "--db needs a value"},
        {"port in use",
         {"--port", std::to_string(occupant.port()), "--db", database},
         1,
         "cannot listen on 127.0.0.1 port"},
        {"database in a missing folder",
         {"--port", "0", "--db", (dir.path() / "no" / "such" / "x.db").string()},
         1,
         "cannot open database"},
        {"command without its file",
         {"prices", "import", "--db", database},
         2,
         "unknown command or wrong arguments"},
        {"command with another's option",
         {"settings", "list", "--dry-run"},
         2,
         "unknown option --dry-run"},
        {"command on a missing database",
         {"settings", "list", "--db", database},
         1,
         "there is no database " + database},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerProcess process(c.arguments);
        EXPECT_EQ(process.waitExit(5s), std::optional<int>(c.exitCode));
        EXPECT_NE(process.readErrors(100ms).find(c.message), std::string::npos);
        EXPECT_FALSE(process.readLine(10ms));
    }
}

// What it cannot read is named first; an unknown word is followed by the usage. A port is
// read by one rule only: no sign, no other base, no spaces.
TEST(ServerProcess, NamesWhatItCannotReadAndExitsWith2)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
        // Whether the usage has to follow the message; false means that it must not appear.
        bool usage;
    };
    // Options come after the words of a command, so --port before "settings list" is refused. A
    // value left out is followed by the usage, whereas an empty value given as an argument of its
    // own gets the message alone.
    const std::vector<Case> cases{
        {{"--colour"}, "unknown option --colour", true},
        {{"frob"}, "unknown command frob", true},
        {{"prices", "frob"}, "unknown command or wrong arguments", true},
        {{"prices"}, "unknown command or wrong arguments", true},
        {{"prices", "export", "--dry-run"}, "unknown option --dry-run", true},
        {{"settings", "set", "getGBWZ"}, "unknown command or wrong arguments", true},
        {{"--port", "80", "settings", "list"}, "unknown command or wrong arguments", true},
        {{"--port"}, "--port needs a value", true},
        {{"--namespace="}, "--namespace needs a value", true},
        {{"settings", "list", "--db"}, "--db needs a path", false},
        {{"--namespace", ""}, "--namespace must not be empty", false},
        {{"--port", "+80"}, "--port wants a number from 0 to 65535, not '+80'", false},
        {{"--port", "0x50"}, "--port wants a number from 0 to 65535, not '0x50'", false},
        {{"--port", "8e1"}, "--port wants a number from 0 to 65535, not '8e1'", false},
        {{"--port", " 80"}, "--port wants a number from 0 to 65535, not ' 80'", false},
        {{"--port", "-1"}, "--port wants a number from 0 to 65535, not '-1'", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        ServerProcess process(c.arguments);
        EXPECT_EQ(process.waitExit(5s), std::optional<int>(2));
        const std::string errors = process.readErrors(100ms);
        // The message must be the first line, from the name of the program to the newline.
        EXPECT_EQ(errors.rfind("gemvalo-server: " + c.message + "\n", 0), 0u) << errors;
        EXPECT_EQ(errors.find("\nUsage: gemvalo-server [OPTION]...\n") != std::string::npos,
                  c.usage)
            << errors;
        EXPECT_FALSE(process.readLine(10ms));
    }
}

// A setting's value may begin with a dash, as a slogan may.
TEST(ServerProcess, SetsAValueThatBeginsWithADash)
{
    test::TempDir dir;
    const std::string database = (dir.path() / "x.db").string();
    // Creates the database file and closes it again at once. With round brackets this would
    // declare a variable named database instead.
    Database{database};
    for (const std::string value : {"--九折--", "-5"}) {
        ServerProcess set({"settings", "set", "getGBWZ", value, "--db", database});
        EXPECT_EQ(set.waitExit(5s), std::optional<int>(0)) << set.readErrors(100ms);
        // The option stands between the command and the name of the setting here, and after the
        // value above; both places must work. The first process has exited by now, so the value is
        // already stored.
        ServerProcess get({"settings", "get", "--db", database, "getGBWZ"});
        EXPECT_EQ(get.readLine(5s), std::optional<std::string>(value));
        EXPECT_EQ(get.waitExit(5s), std::optional<int>(0));
    }
}

// Each command answers --help with its own synopsis and options.
TEST(ServerProcess, CommandsHaveTheirOwnHelp)
{
    // The file that the command otherwise requires is left out, so help has to be answered before
    // the arguments are checked.
    ServerProcess process({"prices", "import", "--help"});
    EXPECT_EQ(process.readLine(5s),
              std::optional<std::string>(
                  "Usage: gemvalo-server prices import [--db PATH] [--dry-run] FILE"));
    EXPECT_EQ(process.waitExit(5s), std::optional<int>(0));
    EXPECT_EQ(process.readErrors(100ms), "");
}

TEST(ServerProcess, ExportsThePriceListToStandardOutputAndNamesTheDatabase)
{
    test::TempDir dir;
    const std::string database = (dir.path() / "x.db").string();
    Database{database};
    ServerProcess process({"prices", "export", "--db", database});
    // Only the first row is read. The rest is a few kilobytes and fits into the pipe, so the
    // process can finish without a reader.
    EXPECT_EQ(process.readLine(5s),
              std::optional<std::string>("0.01-0.03,IF,VVS1,VVS2,VS1,VS2,SI1,SI2"));
    EXPECT_EQ(process.waitExit(5s), std::optional<int>(0));
    // The database is named on standard error, which keeps standard output a pure sheet that can
    // be redirected to a file.
    EXPECT_EQ(process.readErrors(100ms), "gemvalo-server: database " + database + "\n");
}

// The database named twice, as the target of its own export.
TEST(ServerProcess, RefusesToExportOverItsOwnDatabase)
{
    test::TempDir dir;
    const std::string database = (dir.path() / "x.db").string();
    Database{database};
    const std::string before = test::fileText(database);
    // The first path is the source and the second the file to write.
    ServerProcess process({"prices", "export", "--db", database, database});
    EXPECT_EQ(process.waitExit(5s), std::optional<int>(1));
    EXPECT_EQ(process.readErrors(100ms), "gemvalo-server: cannot write the sheet to " + database +
                                             ": that is the database " + database + "\n");
    // The message alone would not show that the file was left untouched before the refusal.
    EXPECT_EQ(test::fileText(database), before);
}

// The port of a server that has announced itself, or 0.
int announcedPort(ServerProcess& process)
{
    // Waits for the announcement, so a caller that gets a port can connect at once.
    const std::optional<std::string> line = process.readLine(10s);
    if (!line || line->rfind("listening ", 0) != 0)
        return 0;
    return std::stoi(line->substr(10));
}

// The limit on open files of a process, as /proc shows it: "soft hard".
std::string openFileLimit(pid_t pid)
{
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (line.rfind("Max open files", 0) == 0) {
            // "Max open files" has 14 characters; what follows are the soft limit, the hard limit
            // and the unit, divided by spaces. If the process is gone or the line is not there,
            // the result is empty.
            std::istringstream fields(line.substr(14));
            std::string soft, hard;
            fields >> soft >> hard;
            return soft + " " + hard;
        }
    }
    return {};
}

TEST(ServerProcess, RaisesItsOpenFileLimitToTheHardLimit)
{
    test::TempDir dir;
    // The soft limit starts at 64 and the hard one at 2048, so "2048 2048" shows that the server
    // raised the first to the second. prlimit replaces itself with the command it starts, so pid()
    // is the server's own number. The limits are read after the announcement, when the start is
    // complete.
    ServerProcess process({"--port", "0", "--db", (dir.path() / "x.db").string()},
                          {"prlimit", "--nofile=64:2048"});
    ASSERT_GT(announcedPort(process), 0) << process.readErrors(100ms);
    EXPECT_EQ(openFileLimit(process.pid()), "2048 2048");
}

// Out of descriptors, the clients it cannot take are closed at once, and those it has are
// still served.
TEST(ServerProcess, KeepsServingItsConnectionsWhenDescriptorsRunOut)
{
    test::TempDir dir;
    // The hard limit is 48 as well, so the server cannot raise its way out of the shortage.
    ServerProcess process({"--port", "0", "--db", (dir.path() / "x.db").string()},
                          {"prlimit", "--nofile=48:48"});
    const int port = announcedPort(process);
    ASSERT_GT(port, 0) << process.readErrors(100ms);
    std::vector<test::RawConnection> clients;
    // All 80 connections are opened before the first request is sent, so they compete for fewer
    // than 48 descriptors at the same time.
    for (int i = 0; i < 80; ++i)
        clients.emplace_back(port);

    // "Connection: close" makes the server end each connection after its answer; otherwise a
    // served client would stay open and not count as closed below.
    for (test::RawConnection& client : clients)
        client.send("GET /kf.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    int answered = 0;
    int turnedAway = 0;
    for (test::RawConnection& client : clients) {
        std::string received;
        // A client still open after the limit is counted in neither group, and so is one with
        // another answer. The sum of 80 below then fails, so no client can be left hanging
        // unnoticed.
        if (!client.closedWithin(5s, received))
            continue;
        if (received.rfind("HTTP/1.1 200 OK", 0) == 0)
            ++answered;
        else if (received.empty())
            ++turnedAway;
    }
    // The bounds are loose because the server uses some of the 48 descriptors for itself.
    EXPECT_GE(answered, 20);
    EXPECT_GE(turnedAway, 20);
    EXPECT_EQ(answered + turnedAway, 80);
}

// The request of a getMaxWeight call, and what its answer holds.
std::string maxWeightRequest()
{
    // The request does not ask for the connection to be closed, so the same one can carry further
    // calls. The length is taken from the envelope and stays right if the namespace changes.
    const std::string envelope =
        R"(<?xml version="1.0"?><e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/">)"
        R"(<e:Body><getMaxWeight xmlns=")" +
        std::string(settings::kServiceNamespace) + R"("/></e:Body></e:Envelope>)";
    return "POST " + std::string(kEndpointPath) +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nContent-Length: " +
           std::to_string(envelope.size()) + "\r\n\r\n" + envelope;
}
// The whole element with the value of a newly seeded database, so a fault or an empty result does
// not match.
constexpr std::string_view kMaxWeightResult = "<getMaxWeightResult>5.99</getMaxWeightResult>";

bool answers(test::RawConnection& connection)
{
    connection.send(maxWeightRequest());
    return connection.readAnswer(5s).find(kMaxWeightResult) != std::string::npos;
}

// Writes a new pair as a renewal does: each file replaced whole.
void renew(const std::filesystem::path& certificate, const std::filesystem::path& key,
           const std::string& commonName, bool keyToo = true)
{
    // The new files lie in the same folder, so each rename replaces its target in one step and a
    // reader finds either the old file or the new one, never half of one. The two renames are
    // separate steps, so the server should be signalled only after both.
    const std::filesystem::path newCertificate = certificate.string() + ".new";
    const std::filesystem::path newKey = key.string() + ".new";
    test::writeSelfSigned(newCertificate, newKey, commonName);
    std::filesystem::rename(newCertificate, certificate);
    // Left out, the new certificate stands beside the old key and the two do not match.
    if (keyToo)
        std::filesystem::rename(newKey, key);
}

TEST(ServerProcess, ReadsItsTlsPairAgainOnSighupForNewConnectionsOnly)
{
    test::TempDir dir;
    const auto certificate = dir.path() / "cert.pem";
    const auto key = dir.path() / "key.pem";
    test::writeSelfSigned(certificate, key, "first");
    ServerProcess process({"--port", "0", "--db", (dir.path() / "new.db").string(), "--tls-cert",
                           certificate.string(), "--tls-key", key.string()});
    const int port = announcedPort(process);
    ASSERT_GT(port, 0) << process.readErrors(100ms);
    test::RawConnection open(port, test::Transport::Tls);
    // The common name tells which certificate the server presented when this connection was made.
    ASSERT_EQ(open.peerCommonName(), "first");
    ASSERT_TRUE(answers(open));

    renew(certificate, key, "second");
    process.signal(SIGHUP);
    // Waiting for this line ensures that the new pair is in use before the next connection is
    // made. The call then goes on until a second of silence, so the comparison also shows that
    // nothing else was reported.
    EXPECT_EQ(process.readErrors(1s), "gemvalo-server: TLS certificate and key read again\n");
    EXPECT_TRUE(answers(open)) << "the open connection ended with the renewal";
    test::RawConnection renewed(port, test::Transport::Tls);
    EXPECT_EQ(renewed.peerCommonName(), "second");
    EXPECT_TRUE(answers(renewed));

    // A certificate whose key is not there yet: the pair in use stays.
    renew(certificate, key, "third", false);
    process.signal(SIGHUP);
    EXPECT_EQ(process.readErrors(1s),
              "gemvalo-server: kept the TLS certificate in use: cannot use the TLS key " +
                  key.string() + ": it does not match the certificate " + certificate.string() +
                  "\n");
    // A new connection is needed to see the pair in use, as an open one keeps the certificate of
    // its handshake.
    test::RawConnection kept(port, test::Transport::Tls);
    EXPECT_EQ(kept.peerCommonName(), "second");
    EXPECT_TRUE(answers(kept));
    EXPECT_TRUE(answers(open));

    // The test still holds its TLS connections, and the server has to stop within the limit all
    // the same.
    process.signal(SIGTERM);
    EXPECT_EQ(process.waitExit(5s), std::optional<int>(0));
}

TEST(ServerProcess, RefusesToStartWithATlsPairItCannotUse)
{
    test::TempDir dir;
    const auto certificate = (dir.path() / "cert.pem").string();
    const auto key = (dir.path() / "key.pem").string();
    test::writeSelfSigned(certificate, key, "good");
    const auto otherCertificate = (dir.path() / "other-cert.pem").string();
    const auto otherKey = (dir.path() / "other-key.pem").string();
    test::writeSelfSigned(otherCertificate, otherKey, "other");
    const auto text = (dir.path() / "text.pem").string();
    std::ofstream(text) << "not a certificate\n";
    const auto missing = (dir.path() / "missing.pem").string();
    const auto locked = (dir.path() / "locked.pem").string();
    // A copy of a good key, so the missing permission is the only thing that can be wrong with it.
    std::filesystem::copy_file(key, locked);
    std::filesystem::permissions(locked, std::filesystem::perms::none);

    struct Case {
        const char* name;
        std::string certificate;
        std::string key;
        std::string message; // the whole line
    };
    // Each case spoils one file or the match between the two, and the message must name the file
    // at fault. A key given as certificate is PEM text, yet holds no certificate and is refused
    // for that.
    std::vector<Case> cases{
        {"certificate missing", missing, key,
         "cannot use the TLS certificate " + missing + ": No such file or directory"},
        {"key missing", certificate, missing,
         "cannot use the TLS key " + missing + ": No such file or directory"},
        {"certificate not PEM", text, key,
         "cannot use the TLS certificate " + text + ": no PEM certificate in it"},
        {"a key for the certificate", key, key,
         "cannot use the TLS certificate " + key + ": no PEM certificate in it"},
        {"key not PEM", certificate, text,
         "cannot use the TLS key " + text + ": no PEM private key without a passphrase in it"},
        {"key of another certificate", certificate, otherKey,
         "cannot use the TLS key " + otherKey + ": it does not match the certificate " +
             certificate},
    };
    if (::geteuid() != 0) // root reads it all the same
        cases.push_back({"key unreadable", certificate, locked,
                         "cannot use the TLS key " + locked + ": Permission denied"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerProcess process({"--port", "0", "--db", (dir.path() / "x.db").string(), "--tls-cert",
                               c.certificate, "--tls-key", c.key});
        EXPECT_EQ(process.waitExit(5s), std::optional<int>(1));
        // The comparison covers all of standard error, so one fault must give exactly one line.
        EXPECT_EQ(process.readErrors(100ms), "gemvalo-server: " + c.message + "\n");
        EXPECT_FALSE(process.readLine(10ms));
    }
    // One option alone is an error of the command line and gives 2, not the 1 of an unusable file.
    // The key is passed to --tls-cert as well; that the message speaks of the pair shows that this
    // check comes before the file is judged.
    for (const char* option : {"--tls-cert", "--tls-key"}) {
        ServerProcess process({"--port", "0", "--db", (dir.path() / "x.db").string(), option, key});
        EXPECT_EQ(process.waitExit(5s), std::optional<int>(2));
        EXPECT_EQ(process.readErrors(100ms),
                  "gemvalo-server: --tls-cert and --tls-key go together: give both or neither\n");
    }
}

} // namespace
} // namespace gemvalo::server
