// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// An output file (repair's copy, map's picture) written as OUT.part beside
// OUT and renamed over it only when whole. The input is never written:
// neither OUT nor OUT.part may be the input under any name (compared by
// device and inode, so a symlink or a hard link is seen through).
#pragma once

#include <stdio.h>
#include <sys/types.h>

#include <string>

namespace zvtool {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the part file when it was not committed.
    ~OutputFile();

    // Checks OUT against the input (a path, or a URL, which no output can
    // be) and creates the part file exclusively, following no symlink. An
    // existing OUT must be a regular file, and is replaced only when
    // `replace` is set. Returns 0, or prints one line and returns the exit
    // status. `what` names the command in the message ("repair").
    int open(const std::string& in, const std::string& out, bool replace, const char* what);
    FILE* stream() const { return stream_; }
    // Closes the part file and renames it to OUT; on failure (a write
    // that failed before, the close, OUT turned into something else)
    // prints one line, removes the part file and returns the exit status.
    int commit(bool writesOk);

private:
    void removePart();

    std::string in_, out_, part_;
    bool replace_ = false;
    FILE* stream_ = nullptr;
    dev_t partDev_ = 0;
    ino_t partIno_ = 0;
    bool created_ = false;
};

}  // namespace zvtool
