// SPDX-License-Identifier: BSD-2-Clause
// What ac3enc needs from the operating system, behind one interface:
// platform_posix.cpp implements it for Linux and other POSIX systems,
// platform_win32.cpp for Windows. Paths are UTF-8 strings everywhere; file
// descriptors are those of the C runtime, in binary mode. Functions that
// fail return -1 (or false) with errno set, as the POSIX calls do.
//
// Each platform file also holds the program's entry point, which hands
// tool_main() the arguments in UTF-8.
#ifndef AC3ENC_PLATFORM_H
#define AC3ENC_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace ac3enc {

// ac3enc's main(), in ac3enc_main.cpp.
int tool_main(int argc, char **argv);

namespace platform {

struct FileInfo {
  enum Kind { kMissing, kRegular, kDirectory, kOther } kind = kMissing;
  uint64_t size = 0;  // of a regular file
  unsigned mode = 0;  // the permission bits (0777) where the system has them
  // The volume and the file's number on it: the same pair means the same
  // file. Not every handle tells them (identified false).
  uint64_t volume = 0;
  uint64_t file = 0;
  bool identified = true;
  bool same_file(const FileInfo &o) const {
    return kind != kMissing && o.kind != kMissing && identified && o.identified &&
           volume == o.volume && file == o.file;
  }
};

// What a path names, through symbolic links; kMissing with errno set when
// it cannot be found out.
FileInfo file_info(const std::string &path);
// What a descriptor is open on.
FileInfo descriptor_info(int fd);
// Where the last component of a path starts (after its last separator:
// '/', and on Windows also '\' and a drive's ':').
size_t file_name_start(const std::string &path);
// Whether c separates the components of a path.
bool is_separator(char c);

// Opens an existing file for reading.
int open_for_reading(const std::string &path);
// Opens an existing file for writing in place (a device or a pipe).
int open_for_writing(const std::string &path);
// Creates one directory; true also when it already exists as a directory.
bool make_directory(const std::string &path);

// Whether a descriptor is a terminal (a console on Windows).
bool is_terminal(int fd);
// Writes a message to standard error as the terminal shows it.
void write_error_text(const std::string &text);
// Returns the cursor to the start of the terminal's line and clears it.
const char *clear_line();

// For Output (output_file.h): the file a path names once symbolic links are
// followed (throws OutputError when they cannot be); whether an existing
// file is read-only; the permission bits of a new file.
std::string follow_links(const std::string &path);
bool is_read_only(const std::string &path);
unsigned new_file_mode();
// The longest file name, in bytes of UTF-8, that a directory takes ("" is
// the current one). On Windows the limit counts UTF-16 units, never more
// than the bytes.
size_t name_limit(const std::string &directory);
// Creates and opens a new file from a template whose last six characters
// are XXXXXX (replaced), readable and writable by its owner only. On
// Windows it can be removed while open.
int create_temp_file(std::string &path_template);
int set_file_mode(int fd, unsigned mode);
int sync_file(int fd);
// Reads or writes at an offset, leaving the descriptor's position alone;
// returns the bytes moved, -1 on failure.
long long read_at(int fd, void *data, size_t size, uint64_t offset);
long long write_at(int fd, const void *data, size_t size, uint64_t offset);
// Moves a finished file over `to`, atomically: `to` is the old file or the
// new one at every moment.
int replace_file(const std::string &from, const std::string &to);
// The same, but fails with EEXIST when `to` exists.
int rename_no_clobber(const std::string &from, const std::string &to);
void remove_file(const std::string &path);

// Runs clean() once when the user or the system stops the process (SIGINT,
// SIGTERM, SIGHUP; on Windows Ctrl-C, Ctrl-Break, closing the console,
// logging off) and then ends it the way the system expects: by the same
// signal, or with STATUS_CONTROL_C_EXIT. clean() must not return to
// normal work. A stop signal ignored when the process started stays
// ignored. Also makes a closed pipe a write error instead of the end.
void on_stop(void (*clean)());
// Ends the process quietly after the reader of its output pipe went away,
// as a pipeline expects: by SIGPIPE (status 141 in a shell), on Windows with
// status 1.
[[noreturn]] void end_after_closed_pipe();

}  // namespace platform
}  // namespace ac3enc

#endif
