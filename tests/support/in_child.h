// A try of a test in a forked child, so that every try starts from the same
// state (no blocks kept by earlier calls, no pool started yet) and the n-th
// allocation is the same allocation each time on one thread.
#ifndef TESTS_SUPPORT_IN_CHILD_H
#define TESTS_SUPPORT_IN_CHILD_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>

namespace testing_support {

// body() in a forked child: what it returns, or how the child ended when it
// did not return (a crash, an exception, a hang of more than a minute).
inline std::string inChild(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const pid_t pid = fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        close(fds[0]);
        alarm(60);
        const std::string said = body();
        const char* at = said.data();
        for (std::size_t left = said.size(); left > 0;) {
            const ssize_t n = write(fds[1], at, left);
            if (n <= 0) break;
            at += n, left -= static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return "the child ended by signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child exited with " + std::to_string(WEXITSTATUS(status));
    return said;
}

}  // namespace testing_support

#endif
