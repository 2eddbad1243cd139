// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
#include "output.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common.h"
#include "escape.h"

namespace zvtool {

namespace {

// The part file being written, for the signal handler: an interrupted
// repair leaves nothing behind. Only one output is open at a time.
char gPartPath[4096];

void onSignal(int sig) {
    if (gPartPath[0] != '\0') unlink(gPartPath);
    signal(sig, SIG_DFL);
    raise(sig);
}

void watchSignals(const std::string& part) {
    if (part.size() >= sizeof gPartPath) return;
    memcpy(gPartPath, part.c_str(), part.size() + 1);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, onSignal);
}

void unwatchSignals() {
    gPartPath[0] = '\0';
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
}

bool sameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

int refuse(const std::string& name, const std::string& why) {
    fprintf(stderr, "zvavi: %s: %s\n", terminalText(name).c_str(), why.c_str());
    return kExitFailed;
}

}  // namespace

OutputFile::~OutputFile() {
    if (stream_ != nullptr) fclose(stream_);
    stream_ = nullptr;
    removePart();
}

void OutputFile::removePart() {
    if (!created_) return;
    created_ = false;
    // Only the file this run made: not whatever took its name since.
    struct stat st;
    if (lstat(part_.c_str(), &st) == 0 && st.st_dev == partDev_ && st.st_ino == partIno_) unlink(part_.c_str());
    unwatchSignals();
}

int OutputFile::open(const std::string& in, const std::string& out, bool replace, const char* what) {
    in_ = in;
    out_ = out;
    replace_ = replace;
    struct stat inSt, st;
    const bool local = !isUrl(in) && ::stat(in.c_str(), &inSt) == 0;
    if (out.empty() || out.back() == '/') return refuse(out, std::string(what) + " writes a file, not a directory");
    if (local && ::stat(out.c_str(), &st) == 0 && sameInode(st, inSt)) {
        return refuse(out, std::string("the output would write over the input ") + terminalText(in));
    }
    if (lstat(out.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            return refuse(out, std::string("exists and is not a regular file (a symlink, directory, FIFO or device); ") +
                                   what + " replaces regular files only");
        }
        if (!replace) return refuse(out, "exists; --force replaces it");
    }
    // OUT.part, unless that is the input (a partial download repaired to
    // its final name): then a fresh name beside it.
    part_ = out + ".part";
    int fd = -1;
    if (local && ::stat(part_.c_str(), &st) == 0 && sameInode(st, inSt)) {
        std::string pattern = out + ".XXXXXX.part";
        fd = mkstemps(&pattern[0], 5);
        if (fd >= 0) {
            part_ = pattern;
            const mode_t mask = umask(0);
            umask(mask);
            fchmod(fd, 0666 & ~mask);
        }
    } else {
        fd = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
        if (errno == EEXIST) return refuse(part_, "already exists (left by an interrupted run?); it is not written over: remove it first");
        return refuse(part_, strerror(errno));
    }
    struct stat partSt;
    fstat(fd, &partSt);
    partDev_ = partSt.st_dev;
    partIno_ = partSt.st_ino;
    created_ = true;
    watchSignals(part_);
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const int e = errno;
        ::close(fd);
        removePart();
        return refuse(part_, strerror(e));
    }
    return kExitOk;
}

int OutputFile::commit(bool writesOk) {
    int e = writesOk ? 0 : (errno != 0 ? errno : EIO);
    if (fclose(stream_) != 0 && e == 0) e = errno != 0 ? errno : EIO;
    stream_ = nullptr;
    if (e != 0) {
        removePart();
        return refuse(out_, strerror(e));
    }
    // What OUT is now, just before it is replaced: another program may have
    // put something there since the checks of open.
    struct stat st, inSt;
    if (lstat(out_.c_str(), &st) == 0) {
        const bool input = !isUrl(in_) && ::stat(in_.c_str(), &inSt) == 0 && sameInode(st, inSt);
        if (input || !S_ISREG(st.st_mode) || !replace_) {
            removePart();
            return refuse(out_, "appeared or changed while it was written; left as it is");
        }
    }
    if (rename(part_.c_str(), out_.c_str()) != 0) {
        e = errno;
        removePart();
        return refuse(out_, strerror(e));
    }
    created_ = false;
    unwatchSignals();
    return kExitOk;
}

}  // namespace zvtool
