// Running the built vokhost binary from a test: scratch folders, the run's
// exit status and output, and a run that a test can stop and signal.
#ifndef TESTS_RUNNER_CLI_SUPPORT_H
#define TESTS_RUNNER_CLI_SUPPORT_H

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace cli {

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A scratch folder, removed with everything in it (one level of folders).
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/vokhost_cli.XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() {
        for (const std::string& name : files()) {
            const std::string p = path_ + "/" + name;
            struct stat st;
            if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                chmod(p.c_str(), 0700);
                TempDir::clear(p);
                rmdir(p.c_str());
            } else {
                unlink(p.c_str());
            }
        }
        rmdir(path_.c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }
    std::set<std::string> files() const { return names(path_); }

    static std::set<std::string> names(const std::string& dir) {
        std::set<std::string> out;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") out.insert(n);
            }
            closedir(d);
        }
        return out;
    }

private:
    static void clear(const std::string& dir) {
        for (const std::string& n : names(dir)) unlink((dir + "/" + n).c_str());
    }
    std::string path_;
};

struct Exit {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out, err;
    long peakKiB = 0;  // the run's peak resident memory (its high-water mark)
};

// A vokhost run in the background. Standard output and error go to files
// in a folder of their own, so the folder under test sees only what vokhost
// writes. `env` entries ("NAME=value") are added to the environment.
class Background {
public:
    explicit Background(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        out_ = io_ / "out";
        err_ = io_ / "err";
        pid_ = fork();
        if (pid_ == 0) {
            const int o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            dup2(e, 2);
            for (const std::string& v : env) putenv(const_cast<char*>(v.c_str()));
            // A run that hangs is ended, so that the test fails rather than waits.
            alarm(30);
            std::vector<char*> argv = {const_cast<char*>(VOKHOST_PATH)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(VOKHOST_PATH, argv.data());
            _exit(127);
        }
    }
    ~Background() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Waits until the run stops itself; false if it ended instead.
    bool waitStopped() {
        int status = 0;
        if (waitpid(pid_, &status, WUNTRACED) != pid_) return false;
        if (WIFSTOPPED(status)) return true;
        ended(status);
        return false;
    }
    void signal(int number) { kill(pid_, number); }
    pid_t pid() const { return pid_; }
    void resume() { kill(pid_, SIGCONT); }
    Exit wait() {
        if (pid_ > 0) {
            int status = 0;
            struct rusage usage {};
            while (wait4(pid_, &status, WUNTRACED, &usage) == pid_ && WIFSTOPPED(status)) kill(pid_, SIGCONT);
            exit_.peakKiB = usage.ru_maxrss;
            ended(status);
        }
        exit_.out = slurp(out_);
        exit_.err = slurp(err_);
        return exit_;
    }

private:
    void ended(int status) {
        exit_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
    }
    TempDir io_;
    std::string out_, err_;
    pid_t pid_ = -1;
    Exit exit_;
};

inline Exit vokhost(const std::vector<std::string>& args) { return Background(args).wait(); }

inline std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

#ifdef STOP_POINTS_LIBRARY
// The environment that makes vokhost stop itself at `points` (see
// support/stop_points.cpp), preloaded from outside the product. A sanitized
// build is told that its runtime need not come first.
inline std::vector<std::string> stopAt(const std::string& points) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {std::string("LD_PRELOAD=") + STOP_POINTS_LIBRARY, "STOP_POINTS=" + points,
            std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
}
#endif

}  // namespace cli

#endif
