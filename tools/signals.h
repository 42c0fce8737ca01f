// SPDX-License-Identifier: BSD-2-Clause
// Clean-up of temporary output files when the process is told to stop.
//
// install_signal_cleanup() has the platform layer (platform.h) watch for the
// stop signals (SIGINT, SIGTERM and SIGHUP; on Windows Ctrl-C, Ctrl-Break
// and the closing of the console). On one, every temporary file still
// tracked is removed and the process ends as the signal asks. A signal
// that was ignored when the process started (nohup, `trap '' HUP`, a
// background job of a script) is left ignored: the run goes on. SIGPIPE is
// ignored, so a closed pipe shows up as a write error. Call it in main
// before starting threads.
#ifndef AC3ENC_SIGNALS_H
#define AC3ENC_SIGNALS_H

#include <string>

namespace ac3enc {

void install_signal_cleanup();

// Creates a file from a template ending in XXXXXX (replaced) and tracks it.
// Returns the descriptor, or -1 with errno set.
int create_tracked_temp(std::string &path_template);
// Renames a tracked file over `target` (with `rename`, or
// platform::replace_file when null) and stops tracking it; -1 with errno
// on failure (the file stays tracked).
using RenameFunction = int (*)(const std::string &from, const std::string &to);
int rename_tracked(const std::string &temp, const std::string &target,
                   RenameFunction rename = nullptr);
// Removes a tracked file and stops tracking it.
void remove_tracked(const std::string &temp);

}  // namespace ac3enc

#endif
