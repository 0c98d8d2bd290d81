// Runs a piece of a test in a forked child process, for what must not touch the test process itself:
// a file size limit standing in for a full disk, or a process that ends between two steps of a save.
#pragma once

#include <QByteArray>

#include <functional>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sporalyx::testing_support
{

struct TChildResult {
    bool Exited = false; // ended through _exit (not by a signal)
    int ExitCode = -1;
    QByteArray Output; // what the child passed to Report
};

// Runs Body in a child; Report(bytes) sends bytes back to the parent. The child ends with _exit(0)
// after Body unless Body ends it itself, so no destructor or test framework code runs there twice.
inline TChildResult RunInChild(
    const std::function<void(const std::function<void(const QByteArray &)> &)> &Body)
{
    TChildResult result;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return result;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return result;
    }
    if (child == 0) {
        ::close(pipeEnds[0]);
        Body([&](const QByteArray &Bytes) {
            qsizetype done = 0;
            while (done < Bytes.size()) {
                const ssize_t n =
                    ::write(pipeEnds[1], Bytes.constData() + done, std::size_t(Bytes.size() - done));
                if (n <= 0)
                    break;
                done += n;
            }
        });
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        result.Output.append(buffer, n);
    ::close(pipeEnds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.Exited = true;
        result.ExitCode = WEXITSTATUS(status);
    }
    return result;
}

// In a child: files may grow to at most Bytes, and a write beyond fails with EFBIG ("File too large")
// instead of ending the process, as a disk with that much room left fails a write.
inline void LimitFileSize(rlim_t Bytes)
{
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit { Bytes, Bytes };
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

} // namespace sporalyx::testing_support
