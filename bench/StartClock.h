#pragma once

// Start-up timing shared by bench_startup and bench_startup_floor, so their
// figures are comparable. Time is counted from the program's exec, so the
// dynamic loader (every shared library the program links) is included; a
// clock started inside main() would miss it.
//
// The exec time comes from LUMORA_EXEC_T0, the wall clock in seconds that
// bench/startup.sh puts there just before exec (bash's $EPOCHREALTIME,
// microseconds). Without it, the process start time in /proc/self/stat is
// used, which has the kernel's clock-tick resolution (10 ms).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace startclock {

inline double wallSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

inline double bootSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_BOOTTIME, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Seconds since boot at which the process started, from /proc/self/stat.
inline double procStartBootSeconds()
{
    FILE *f = std::fopen("/proc/self/stat", "r");
    if (!f)
        return -1;
    char buffer[2048] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = 0;
    // The command name may hold spaces and brackets: the fields start after the last ')'.
    const char *p = std::strrchr(buffer, ')');
    if (!p)
        return -1;
    // Field 3 follows the bracket; start time is field 22.
    int field = 2;
    while (*p && field < 22) {
        if (*p == ' ')
            ++field;
        ++p;
    }
    return std::strtoull(p, nullptr, 10) / double(sysconf(_SC_CLK_TCK));
}

// Milliseconds since the exec, and whether the fine clock was available.
class Clock
{
public:
    Clock()
    {
        if (const char *t0 = std::getenv("LUMORA_EXEC_T0"); t0 && *t0) {
            fine_ = true;
            // A decimal comma in some locales: bash prints $EPOCHREALTIME with the locale's separator.
            std::string text(t0);
            for (char &c : text)
                if (c == ',')
                    c = '.';
            wallStart_ = std::strtod(text.c_str(), nullptr);
        } else {
            bootStart_ = procStartBootSeconds();
        }
    }
    bool fine() const { return fine_; }
    double sinceExecMs() const
    {
        return fine_ ? (wallSeconds() - wallStart_) * 1000 : (bootSeconds() - bootStart_) * 1000;
    }

private:
    bool fine_ = false;
    double wallStart_ = 0;
    double bootStart_ = 0;
};

// A /proc/self/status value in kB ("VmHWM", "VmRSS", "RssAnon", "RssFile"), -1 when missing.
inline long statusKb(const char *key)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const size_t len = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, len) == 0 && line[len] == ':') {
            value = std::strtol(line + len + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return value;
}

// User and system CPU time of all the process's threads so far, in ms. On a
// loaded machine it varies less than the wall-clock time.
inline double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The line bench/startup.sh reads: times in ms, memory in MB at the moment
// the window was exposed. `mainMs` is the time from the exec to main(): the
// dynamic loader and static initialisers. `setupCpuMs` is CPU time of the
// benchmark's own preparation, left out of cpu_ms.
inline void printResult(const char *what, double shownMs, double mainMs, double setupMs, double setupCpuMs = 0)
{
    std::printf("RESULT %s shown_ms=%.1f main_ms=%.1f cpu_ms=%.1f setup_ms=%.1f hwm_mb=%.1f rss_mb=%.1f "
                "anon_mb=%.1f file_mb=%.1f clock=%s\n",
                what, shownMs, mainMs, cpuMs() - setupCpuMs, setupMs, statusKb("VmHWM") / 1024.0, statusKb("VmRSS") / 1024.0,
                statusKb("RssAnon") / 1024.0, statusKb("RssFile") / 1024.0,
                std::getenv("LUMORA_EXEC_T0") ? "exec-t0" : "proc-stat");
    std::fflush(stdout);
}

} // namespace startclock
